// Paths of the learner app in the browser, and the rules that send a learner
// to the sign-in or home page.
import { useEffect, useState } from "preact/hooks";

export const kRoutes = {
  signIn: "/learn/sign-in",
  home: "/learn",
  practice: "/learn/practice",
  exam: "/learn/exam",
  results: "/learn/results",
  result: "/learn/result",
} as const;

export type Route = (typeof kRoutes)[keyof typeof kRoutes];

const kKnown = new Set<string>(Object.values(kRoutes));

/** The page to show for a browser path, given whether a sign-in is held. */
export function resolveRoute(path: string, signedIn: boolean): Route {
  const trimmed = path.length > 1 ? path.replace(/\/+$/, "") : path;
  const route = (kKnown.has(trimmed) ? trimmed : kRoutes.home) as Route;
  if (route === kRoutes.signIn) return signedIn ? kRoutes.home : route;
  return signedIn ? route : kRoutes.signIn;
}

const listeners = new Set<() => void>();
let traversed = false;

/** Whether the path last changed by going back or forward in the browser's history. */
export function cameByHistory(): boolean {
  return traversed;
}

export function navigate(path: string, replace = false): void {
  if (window.location.pathname === path) return;
  traversed = false;
  if (replace) window.history.replaceState(null, "", path);
  else window.history.pushState(null, "", path);
  listeners.forEach((l) => l());
}

export function usePath(): string {
  const [path, setPath] = useState(window.location.pathname);
  useEffect(() => {
    const update = () => setPath(window.location.pathname);
    const traverse = () => {
      traversed = true;
      update();
    };
    listeners.add(update);
    window.addEventListener("popstate", traverse);
    return () => {
      listeners.delete(update);
      window.removeEventListener("popstate", traverse);
    };
  }, []);
  return path;
}
