'use strict';
// The window's save dialog is the toolkit's own file chooser, outside the page, so WebDriver
// cannot reach it: xdotool types the path into it on the virtual display. With no window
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

/** Waits for the save dialog opened by `open()`, saves to `path` and waits for the file. */
async function saveThroughDialog(open, path, fileExists) {
  const before = new Set(visibleWindows());
  await open();
  let dialog = null;
  await waitUntil('the save dialog', async () => {
    dialog = visibleWindows().find((w) => !before.has(w)) ?? null;
    return dialog !== null;
  });
  xdotool('mousemove', '--window', dialog, '40', '40');
  xdotool('windowfocus', '--sync', dialog);
  xdotool('key', '--clearmodifiers', 'ctrl+a');
  xdotool('type', '--delay', '5', path);
  xdotool('key', 'Return');
  await waitUntil(`the file ${path}`, async () => fileExists());
}

module.exports = { saveThroughDialog };
