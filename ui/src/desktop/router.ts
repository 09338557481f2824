// Where the window is: the part of the address after "#" ("#/packs", "#/result/{id}"), so
// that the one embedded page serves every screen and a reload keeps the place.
import { useEffect, useState } from "preact/hooks";

export function currentPath(): string {
  const hash = window.location.hash.replace(/^#/, "");
  return hash.startsWith("/") ? hash : "/";
}

const listeners = new Set<() => void>();

export function navigate(path: string, replace = false): void {
  if (currentPath() === path) return;
  if (replace) window.history.replaceState(null, "", `#${path}`);
  else window.history.pushState(null, "", `#${path}`);
  listeners.forEach((l) => l());
}

export function usePath(): string {
  const [path, setPath] = useState(currentPath());
  useEffect(() => {
    const update = () => setPath(currentPath());
    listeners.add(update);
    window.addEventListener("popstate", update);
    window.addEventListener("hashchange", update);
    // A move made between the first render and this subscription would otherwise go unseen.
    update();
    return () => {
      listeners.delete(update);
      window.removeEventListener("popstate", update);
      window.removeEventListener("hashchange", update);
    };
  }, []);
  return path;
}

/** The parameters of `path` under `pattern` ("/result/:id"), or null when it does not fit. */
export function matchPath(pattern: string, path: string): Record<string, string> | null {
  const want = pattern.split("/");
  const have = path.split("/");
  if (want.length !== have.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < want.length; i++) {
    const part = want[i]!;
    if (part.startsWith(":")) {
      if (!have[i]) return null;
      params[part.slice(1)] = decodeURIComponent(have[i]!);
    } else if (part !== have[i]) return null;
  }
  return params;
}

export function pathFor(pattern: string, params: Record<string, string> = {}): string {
  return pattern.replace(/:([A-Za-z]+)/g, (_, key: string) => encodeURIComponent(params[key] ?? ""));
}
