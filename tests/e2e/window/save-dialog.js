'use strict';
// The window's save and print dialogs and its tooltips are the toolkit's own, outside the page, so
// WebDriver cannot reach them: xdotool types into them on the virtual display. With no window
// manager there, keys go to the window under the pointer, so the pointer is moved onto it.

const { execFileSync } = require('node:child_process');
const { waitUntil } = require('./fixture');

function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
}

function visibleWindows() {
  try {
    return xdotool('search', '--onlyvisible', '--name', '.*').split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

/** Waits for the toolkit's dialog opened by `open()` and puts the keyboard on it. */
async function dialogOpenedBy(open, what) {
  const before = new Set(visibleWindows());
  await open();
  let dialog = null;
  await waitUntil(what, async () => {
    dialog = visibleWindows().find((w) => !before.has(w)) ?? null;
    return dialog !== null;
  });
  xdotool('mousemove', '--window', dialog, '40', '40');
  xdotool('windowfocus', '--sync', dialog);
  return dialog;
}

/** Waits for the save dialog opened by `open()`, saves to `path` and waits for the file. */
async function saveThroughDialog(open, path, fileExists) {
  await dialogOpenedBy(open, 'the save dialog');
  xdotool('key', '--clearmodifiers', 'ctrl+a');
  xdotool('type', '--delay', '5', path);
  xdotool('key', 'Return');
  await waitUntil(`the file ${path}`, async () => fileExists());
}

/**
 * Waits for the print dialog opened by `open()`, runs `whileOpen()` (the page as it is meanwhile),
 * then closes it with `keys` and waits until it is gone.
 */
async function closePrintDialog(open, whileOpen, keys) {
  const dialog = await dialogOpenedBy(open, 'the print dialog');
  await whileOpen();
  xdotool('key', '--clearmodifiers', ...keys);
  await waitUntil('the print dialog closed', async () => !visibleWindows().includes(dialog));
}

/** Cancels the print dialog with Escape. */
const cancelPrintDialog = (open, whileOpen) => closePrintDialog(open, whileOpen, ['Escape']);
/**
 * Prints to the printer the dialog offers (with no print server, Print to File): Tab leaves the
 * printer list, whose Return would not answer, and Return presses the default button, Print.
 */
const printThroughDialog = (open, whileOpen) => closePrintDialog(open, whileOpen, ['Tab', 'Return']);

/** Rests the pointer on (x, y) of the window named `title` and waits for the tooltip it opens. */
async function tooltipAt(title, x, y) {
  const [window] = xdotool('search', '--onlyvisible', '--name', `^${title}$`).split('\n');
  const before = new Set(visibleWindows());
  // A tooltip follows a move that ends on the text, not a pointer that jumps there.
  xdotool('mousemove', '--window', window, String(x - 4), String(y));
  xdotool('mousemove', '--window', window, String(x), String(y));
  await waitUntil('a tooltip', async () => visibleWindows().some((w) => !before.has(w)));
}

module.exports = { cancelPrintDialog, printThroughDialog, saveThroughDialog, tooltipAt };
