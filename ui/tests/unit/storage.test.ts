import { describe, expect, it } from "vitest";
import { kOpenExamKey, kTokenKey, kUsernameKey, LearnerStorage, MemoryStore, type KeyValueStore } from "../../src/shared/storage";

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

  it("keeps the exam last open in session storage past the token, until it is let go", () => {
    const session = new MemoryStore();
    const storage = new LearnerStorage(session, new MemoryStore());
    storage.setToken("3f1c");
    storage.setOpenExam("sess-1");
    storage.clearToken();
    expect(session.getItem(kOpenExamKey)).toBe("sess-1");
    storage.setOpenExam(null);
    expect(storage.openExam()).toBeNull();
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
    storage.setOpenExam("sess-1");
    storage.setOpenExam(null);
    expect(storage.token()).toBeNull();
    expect(storage.openExam()).toBeNull();
    expect(storage.username()).toBe("");
  });
});
