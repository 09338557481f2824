import { describe, expect, it } from "vitest";
import { kTokenKey, kUsernameKey, LearnerStorage, MemoryStore, type KeyValueStore } from "../../src/shared/storage";

describe("LearnerStorage", () => {
  it("keeps the token in session storage and the username, trimmed and lower-cased, in local storage", () => {
    const session = new MemoryStore();
    const local = new MemoryStore();
    const storage = new LearnerStorage(session, local);
    expect(storage.token()).toBeNull();
    expect(storage.username()).toBe("");
    storage.setToken("3f1c");
    storage.setUsername("  Ada.Obi \n");
    expect(session.getItem(kTokenKey)).toBe("3f1c");
    expect(local.getItem(kUsernameKey)).toBe("ada.obi");
    expect(local.getItem(kTokenKey)).toBeNull();
    storage.clearToken();
    expect(storage.token()).toBeNull();
    expect(storage.username()).toBe("ada.obi");
  });

  it("survives storage that refuses every access", () => {
    const refusing: KeyValueStore = {
      getItem: () => {
        throw new Error("SecurityError");
      },
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
      removeItem: () => {
        throw new Error("SecurityError");
      },
    };
    const storage = new LearnerStorage(refusing, refusing);
    storage.setToken("t");
    storage.clearToken();
    expect(storage.token()).toBeNull();
    expect(storage.username()).toBe("");
  });
});
