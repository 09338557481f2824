// The window's frame: the start-up screen until the program answers, the lock screen while
// locked, otherwise the navigation beside the page the address names.
import { useEffect } from "preact/hooks";
import { ErrorText, StillWorking } from "../shared/ui";
import { invoke, setReauthPrompt } from "./bridge";
import { DesktopContext, useDesktop, useStatus, type Desktop } from "./context";
import { DialogLayer } from "./dialogs";
import { LockScreen } from "./lock";
import type { PageDef } from "./pages/page";
import { navFor, resolvePage } from "./pages/resolve";
import { currentPath, navigate, usePath } from "./router";
import { stageOf, type Stage } from "./stage";
import { StoreNotice, storeWhose } from "./store-notice";
import type { AppStatus } from "./types";

export function Frame(props: { desktop: Desktop; pages: readonly PageDef[] }) {
  const { desktop } = props;
  useEffect(() => {
    desktop.status.start();
    setReauthPrompt(() => desktop.dialogs.reauth());
    return () => {
      desktop.status.stop();
      setReauthPrompt(null);
    };
  }, [desktop]);
  return (
    <DesktopContext.Provider value={desktop}>
      <Screens pages={props.pages} />
      <DialogLayer dialogs={desktop.dialogs} onReauthenticated={() => void desktop.status.refresh()} />
      <StillWorking />
    </DesktopContext.Provider>
  );
}

function Screens(props: { pages: readonly PageDef[] }) {
  const [status, state, poller] = useStatus();
  if (!status) return <StartupScreen error={state.starting || !state.loaded ? "" : state.error} onRetry={() => void poller.refresh()} />;
  if (status.locked) return <LockScreen onUnlocked={() => void poller.refresh()} />;
  return <Pages pages={props.pages} status={status} />;
}

function StartupScreen(props: { error: string; onRetry: () => void }) {
  return (
    <main class="startup" data-testid="startup">
      <img src="./zelto-mark.svg" alt="" class="startup-mark" />
      <h1>Zelto</h1>
      {props.error ? (
        <>
          <ErrorText text={props.error} />
          <button type="button" class="button" onClick={props.onRetry}>
            Try again
          </button>
        </>
      ) : (
        <p class="muted">Starting…</p>
      )}
    </main>
  );
}

function Pages(props: { pages: readonly PageDef[]; status: AppStatus }) {
  const path = usePath();
  const stage = stageOf(props.status);
  const resolved = resolvePage(props.pages, path, stage);

  useEffect(() => {
    // Only the address this render resolved is replaced: one that moved on since is resolved next.
    if (resolved && resolved.path !== path && currentPath() === path) navigate(resolved.path, true);
  }, [resolved?.path, path]);

  useEffect(() => window.scrollTo(0, 0), [resolved?.path]);

  if (!resolved) return null;
  const notice = resolved.page.showsStoreNotice ? null : (
    <StoreNotice refusal={props.status.storeRefuses} whose={storeWhose(props.status)} />
  );
  const content = resolved.page.render(resolved.params);
  if (resolved.page.whole)
    return (
      <div class="whole">
        {notice}
        {content}
      </div>
    );
  return (
    <div class="layout">
      <SideBar pages={props.pages} stage={stage} status={props.status} current={resolved.page} />
      <div class="content">
        {notice}
        {content}
      </div>
    </div>
  );
}

const kModeNames: Record<Stage, string> = {
  "first-run": "Getting started",
  personal: "Personal practice",
  "centre-setup": "Centre set-up",
  centre: "Centre",
};

function SideBar(props: { pages: readonly PageDef[]; stage: Stage; status: AppStatus; current: PageDef }) {
  const { status } = props;
  const { status: poller } = useDesktop();
  const me = status.me;
  const pages = navFor(props.pages, props.stage);
  // A page without its own entry (one competition's leaderboard) is shown under the one above it.
  const here = pages.includes(props.current) ? props.current : pages.find((p) => props.current.path.startsWith(`${p.path}/`));
  return (
    <aside class="sidebar">
      <div class="sidebar-brand">
        <img src="./zelto-mark.svg" alt="" />
        <strong>Zelto</strong>
      </div>
      <p class="sidebar-who" data-testid="who">
        <span>{kModeNames[props.stage]}</span>
        {me && <span class="muted">{`${me.firstName} ${me.lastName}`.trim() || me.username}</span>}
        <span class={status.online ? "online" : "offline"}>{status.online ? "Online" : "Offline"}</span>
      </p>
      <nav class="sidebar-nav" aria-label="Pages">
        {pages.map((page) => (
          <a href={`#${page.path}`} class={page === here ? "current" : undefined} aria-current={page === here ? "page" : undefined}>
            {page.nav}
          </a>
        ))}
      </nav>
      {status.adminLockOn && (
        <button
          type="button"
          class="button small sidebar-lock"
          onClick={() => void invoke("lock_app").then(() => poller.refresh())}
        >
          Lock now
        </button>
      )}
    </aside>
  );
}
