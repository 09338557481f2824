// What the learner app keeps in the browser: the bearer token and the exam last
// open for the life of the tab (session storage), and the last username on this
// browser (local storage).

export const kTokenKey = "zelto.learner.token";
export const kOpenExamKey = "zelto.learner.exam";
export const kUsernameKey = "zelto.learner.username";

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** Trimmed and lower-cased, as the server looks usernames up. */
export function normaliseUsername(text: string): string {
  return text.trim().toLowerCase();
}

export class LearnerStorage {
  constructor(
    private readonly session: KeyValueStore,
    /** The browser's local storage, which the exam's outbox shares. */
    readonly local: KeyValueStore,
  ) {}

  token(): string | null {
    return read(this.session, kTokenKey);
  }

  setToken(token: string): void {
    write(this.session, kTokenKey, token);
  }

  clearToken(): void {
    remove(this.session, kTokenKey);
  }

  /** The exam last open in this tab, kept past a sign-in the centre ended. */
  openExam(): string | null {
    return read(this.session, kOpenExamKey);
  }

  setOpenExam(id: string | null): void {
    if (id === null) remove(this.session, kOpenExamKey);
    else write(this.session, kOpenExamKey, id);
  }

  username(): string {
    return read(this.local, kUsernameKey) ?? "";
  }

  setUsername(username: string): void {
    write(this.local, kUsernameKey, normaliseUsername(username));
  }
}

function read(store: KeyValueStore, key: string): string | null {
  try {
    return store.getItem(key);
  } catch {
    return null;
  }
}

function remove(store: KeyValueStore, key: string): void {
  try {
    store.removeItem(key);
  } catch {
    // Storage that refuses access (private mode) holds nothing to remove.
  }
}

function write(store: KeyValueStore, key: string, value: string): void {
  try {
    store.setItem(key, value);
  } catch {
    // A full or blocked storage only costs the learner a sign-in after reload.
  }
}

/** In-memory store for browsers without web storage. */
export class MemoryStore implements KeyValueStore {
  private readonly items = new Map<string, string>();
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, value);
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
}

/** A web storage of the browser, or memory where the browser refuses it (private mode). */
export function webStore(pick: () => Storage): KeyValueStore {
  try {
    return pick();
  } catch {
    return new MemoryStore();
  }
}
