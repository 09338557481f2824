// How learners reach the centre: the join address and its QR code (the program draws the SVG;
// the page shows it as an image, never as markup), the network it is on, and the firewall with
// its fix or the command to run by hand.
import { useEffect, useLayoutEffect, useState } from "preact/hooks";
import { ErrorText } from "../../shared/ui";
import { useAction } from "../action";
import { invoke } from "../bridge";
import { useStatus } from "../context";
import { failureText } from "../failure";
import type { CentreInfo } from "../types";
import { Busy, networkText } from "./parts";

/** The program's SVG as an image address: the picture cannot run script or reach the page. */
export function svgImageUrl(svg: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

/** "http://zelto.local:8080" from the advertised host name, when there is one. */
export function hostAddress(info: CentreInfo): string | null {
  if (!info.hostname) return null;
  return `http://${info.hostname.replace(/\.$/, "")}:${info.port}`;
}

export function NetworkPage() {
  const [status, , poller] = useStatus();
  const [info, setInfo] = useState<CentreInfo | null>(status.centre);
  const [qr, setQr] = useState("");
  const [qrError, setQrError] = useState("");
  const [projector, setProjector] = useState(false);
  const refresh = useAction();
  const fix = useAction();
  const [fixed, setFixed] = useState<boolean | null>(null);

  const look = () =>
    refresh.run(async () => {
      const fresh = await invoke("network_refresh");
      setInfo(fresh);
      void poller.refresh();
    });
  useEffect(() => void look(), []);

  const address = info?.address ?? "";
  useEffect(() => {
    if (!info) return;
    invoke("join_qr_svg").then(
      (svg) => {
        setQr(svgImageUrl(svg));
        setQrError("");
      },
      (e) => setQrError(failureText(e)),
    );
  }, [address]);

  // Taken as the view is drawn, not after the next paint: an Escape at once closes it too.
  useLayoutEffect(() => {
    if (!projector) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && setProjector(false);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [projector]);

  if (!info) {
    return (
      <main class="page" data-testid="network">
        <h1>Join and network</h1>
        {refresh.busy ? <Busy>Looking at the network…</Busy> : <p class="muted">No centre is stored on this computer.</p>}
        <ErrorText text={refresh.error} />
      </main>
    );
  }
  const other = hostAddress(info);
  if (projector) {
    return (
      <div class="projector" data-testid="projector">
        <p class="projector-title">{info.name}: join the centre</p>
        {qr && <img class="projector-qr" src={qr} alt={`QR code for ${address}`} />}
        <p class="projector-address" data-testid="projector-address">{address}</p>
        <p class="projector-hint">Connect to {networkText(info.wifi)}, then open this address or scan the code.</p>
        <button type="button" class="button no-print" onClick={() => setProjector(false)}>
          Close (Esc)
        </button>
      </div>
    );
  }
  return (
    <main class="page" data-testid="network">
      <h1>Join and network</h1>
      <section class="card join-card">
        <div class="join-qr">
          {qr ? <img src={qr} alt={`QR code for ${address}`} data-testid="join-qr" /> : qrError ? <ErrorText text={qrError} /> : <Busy>Drawing the code…</Busy>}
        </div>
        <div class="join-text">
          <p class="muted">Learners connect to the same network, then open</p>
          <p class="join-address" data-testid="join-address">{address}</p>
          {other && (
            <p class="muted">
              or <strong>{other}</strong> on devices that find the centre by name
            </p>
          )}
          <div class="actions left">
            <button type="button" class="button primary" onClick={() => setProjector(true)} disabled={!qr}>
              Show on the projector
            </button>
            <button type="button" class="button" onClick={() => void look()} disabled={refresh.busy}>
              {refresh.busy ? "Looking…" : "Look at the network again"}
            </button>
          </div>
          <ErrorText text={refresh.error} />
        </div>
      </section>
      <section class="card">
        <h2>Network</h2>
        <dl class="facts">
          <dt>Network</dt>
          <dd data-testid="wifi">{info.wifi}</dd>
          <dt>This computer</dt>
          <dd>{info.computer}</dd>
          <dt>Port</dt>
          <dd>{info.port}</dd>
        </dl>
        {info.multipleNetworks && (
          <p class="notice warn" role="status">
            This computer is on more than one network. Learners must join the network named above; if they cannot reach
            the address, leave the other network and look again.
          </p>
        )}
      </section>
      <section class="card" data-testid="firewall">
        <h2>Firewall</h2>
        {info.firewallOk ? (
          <p class="ok-line">The firewall lets learners in.</p>
        ) : (
          <>
            <p class="notice warn">The firewall may keep learners out: not every rule could be added.</p>
            {info.firewallHint && (
              <>
                <p class="muted">Run this as an administrator, or ask the school's technician to:</p>
                <pre class="command" data-testid="firewall-hint">{info.firewallHint}</pre>
              </>
            )}
            <ErrorText text={fix.error} />
            {fixed === false && <p class="error" role="alert">The rules could still not all be added.</p>}
            <button
              type="button"
              class="button"
              disabled={fix.busy}
              onClick={() =>
                void fix.run(async () => {
                  setFixed(null);
                  const ok = await invoke("fix_firewall");
                  setFixed(ok);
                  setInfo(await invoke("network_refresh"));
                })
              }
            >
              {fix.busy ? "Adding the rules…" : "Try to fix the firewall"}
            </button>
          </>
        )}
      </section>
    </main>
  );
}
