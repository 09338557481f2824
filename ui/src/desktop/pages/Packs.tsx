// The question packs: what is on this computer, with the catalogue's questions and size before a
// download (data is often paid by the megabyte), downloads (which can take minutes, so the time
// they have taken shows) and removal.
import { useEffect, useState } from "preact/hooks";
import { examName, formatCountdown } from "../../shared/format";
import { ErrorText, useNow } from "../../shared/ui";
import { invoke, invokeQuietly } from "../bridge";
import { useDesktop } from "../context";
import { failureText } from "../failure";
import type { PackEntry } from "../types";

const kStatusText: Record<string, string> = { ready: "On this computer", update: "Update available", download: "Not downloaded" };

/**
 * The size as the list gives it (megabytes to one decimal; the catalogue's figures for a pack not
 * yet downloaded). A pack with questions that rounds to 0.0 MB is a small one, not an empty one.
 */
export function packSizeText(p: PackEntry): string {
  if (p.sizeMb >= 0.1) return `${p.sizeMb.toFixed(1)} MB`;
  return p.questions > 0 ? "under 0.1 MB" : "–";
}

/**
 * Which size the figure is: the download's before one, the questions kept on this computer
 * after, which is a different (often smaller) number.
 */
function PackSize(props: { pack: PackEntry }) {
  const text = packSizeText(props.pack);
  return (
    <td class="nowrap">
      {text}
      {text !== "–" && <span class="muted block">{props.pack.status === "download" ? "to download" : "on this computer"}</span>}
    </td>
  );
}

export function PacksPage() {
  const { dialogs } = useDesktop();
  const [packs, setPacks] = useState<PackEntry[] | null>(null);
  const [error, setError] = useState("");
  const [checkError, setCheckError] = useState("");
  // The check made on opening failed: offline is this program's normal state, so it is said quietly.
  const [offline, setOffline] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [busy, setBusy] = useState<Record<string, number>>({});
  const [rowError, setRowError] = useState<Record<string, string>>({});
  const now = useNow(1000);

  async function load(refresh: boolean) {
    setRefreshing(refresh);
    try {
      setPacks(await invoke("list_packs", { refresh }));
      setError("");
      setCheckError("");
      setOffline(false);
    } catch (err) {
      // A failed check leaves the list shown as it was.
      if (refresh) setCheckError(failureText(err));
      else setError(failureText(err));
    } finally {
      setRefreshing(false);
    }
  }

  async function checkQuietly() {
    try {
      setPacks(await invokeQuietly("list_packs", { refresh: true }));
      setOffline(false);
    } catch {
      setOffline(true);
    }
  }

  useEffect(() => {
    void load(false).then(checkQuietly);
  }, []);

  async function act(pack: PackEntry, job: () => Promise<unknown>) {
    setBusy((b) => ({ ...b, [pack.id]: Date.now() }));
    setRowError((e) => ({ ...e, [pack.id]: "" }));
    try {
      await job();
      await load(false);
    } catch (err) {
      setRowError((e) => ({ ...e, [pack.id]: failureText(err) }));
    } finally {
      setBusy(({ [pack.id]: _, ...rest }) => rest);
    }
  }

  const download = (pack: PackEntry) => act(pack, () => invoke("download_pack", { packId: pack.id }));
  const remove = async (pack: PackEntry) => {
    const ok = await dialogs.confirm({
      title: `Remove ${pack.subject}?`,
      body: <p>Its {pack.questions} questions leave this computer. You can download the pack again later.</p>,
      confirm: "Remove",
      danger: true,
    });
    if (ok) await act(pack, () => invoke("remove_pack", { packId: pack.id }));
  };

  return (
    <main class="page" data-testid="packs">
      <div class="title-row">
        <h1>Question packs</h1>
        <button type="button" class="button small" disabled={refreshing} onClick={() => void load(true)}>
          {refreshing ? "Checking…" : "Check for new packs"}
        </button>
      </div>
      <ErrorText text={error} />
      {offline && !checkError && (
        <p class="muted" data-testid="packs-offline">
          Offline: these are the packs on this computer.
        </p>
      )}
      {checkError && (
        <div class="check-failed" data-testid="check-failed">
          <strong>Couldn't check for new packs.</strong>
          <ErrorText text={checkError} />
        </div>
      )}
      {packs && packs.length === 0 && <p class="muted">No packs are listed yet. Connect to the internet and check for new packs.</p>}
      {packs && packs.length > 0 && (
        <section class="card">
          <table class="table">
            <thead>
              <tr>
                <th>Pack</th>
                <th>Years</th>
                <th>Questions</th>
                <th>Size</th>
                <th>State</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {packs.map((p) => {
                const since = busy[p.id];
                return (
                  <tr data-pack={p.id}>
                    <td>
                      <strong>{p.subject}</strong>
                      <span class="muted block">{examName(p.exam)}</span>
                    </td>
                    <td>
                      <Years text={p.years} />
                    </td>
                    <td>{p.questions > 0 ? p.questions : "–"}</td>
                    <PackSize pack={p} />
                    <td>{kStatusText[p.status] ?? p.status}</td>
                    <td class="row-actions pack-actions">
                      {since !== undefined ? (
                        <span class="busy" role="status">
                          <span class="spinner" />
                          Working… {formatCountdown((now - since) / 1000)}
                        </span>
                      ) : (
                        <div class="pack-buttons">
                          {p.status !== "ready" && (
                            <button type="button" class="button small primary" onClick={() => void download(p)}>
                              {p.status === "update" ? "Update" : "Download"}
                            </button>
                          )}
                          {p.status !== "download" && (
                            <button type="button" class="button small" onClick={() => void remove(p)}>
                              Remove
                            </button>
                          )}
                        </div>
                      )}
                      <ErrorText text={rowError[p.id] ?? ""} />
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </section>
      )}
    </main>
  );
}

/** "2010–2014, 2019–2024": a range of years never breaks inside itself, only after its comma. */
function Years(props: { text: string }) {
  const ranges = props.text.split(", ");
  return (
    <>
      {ranges.map((range, i) => (
        <span class="years-range">
          {range}
          {i < ranges.length - 1 ? ", " : ""}
        </span>
      ))}
    </>
  );
}
