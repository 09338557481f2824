// A TCP relay on 127.0.0.1 between the browser and the centre, as a crowded Wi-Fi sits between
// a phone and the centre: it passes bytes both ways, and can hold back one request's bytes, keep
// them after the phone gave up on them and closed its connection, and deliver them later.
import { createConnection, createServer, type Server, type Socket } from "node:net";

export interface Held {
  /** Resolves once a request matching the hold has been taken. */
  taken: Promise<void>;
  /** Sends the held bytes to the centre; resolves with the centre's reply to them. */
  deliver(): Promise<string>;
}

interface Hold {
  matches: (text: string) => boolean;
  take: (client: Socket, upstream: Socket, first: Buffer) => void;
}

export class Relay {
  private readonly server: Server;
  private readonly sockets = new Set<Socket>();
  private hold: Hold | null = null;

  private constructor(private readonly target: number) {
    this.server = createServer((client) => this.pass(client));
  }

  static async start(targetPort: number): Promise<Relay> {
    const relay = new Relay(targetPort);
    await new Promise<void>((resolve) => relay.server.listen(0, "127.0.0.1", resolve));
    return relay;
  }

  get url(): string {
    const address = this.server.address();
    if (address === null || typeof address === "string") throw new Error("the relay is not listening");
    return `http://127.0.0.1:${address.port}`;
  }

  /**
   * Holds the next request whose first bytes contain `text` (its request line, say), and every
   * byte after it on that connection; the centre sees none of them until `deliver`.
   */
  holdNext(text: string): Held {
    let taken!: () => void;
    const takenPromise = new Promise<void>((resolve) => (taken = resolve));
    let held: { upstream: Socket; bytes: Buffer[] } | null = null;
    this.hold = {
      matches: (chunk) => chunk.includes(text),
      take: (client, upstream, first) => {
        this.hold = null;
        const bytes = [first];
        held = { upstream, bytes };
        // Everything after it waits with it; the phone closing its side ends nothing here.
        client.removeAllListeners("data");
        client.on("data", (more: Buffer) => bytes.push(more));
        taken();
      },
    };
    return {
      taken: takenPromise,
      deliver: async () => {
        await takenPromise;
        const { upstream, bytes } = held!;
        const reply = new Promise<string>((resolve, reject) => {
          let text = "";
          upstream.removeAllListeners("data");
          upstream.on("data", (chunk: Buffer) => {
            text += chunk.toString("latin1");
            if (/\r\n\r\n/.test(text) && replyComplete(text)) resolve(text);
          });
          upstream.on("close", () => (text ? resolve(text) : reject(new Error("the centre closed without a reply"))));
        });
        upstream.write(Buffer.concat(bytes));
        const text = await reply;
        upstream.end();
        return text;
      },
    };
  }

  async close(): Promise<void> {
    for (const socket of this.sockets) socket.destroy();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }

  private pass(client: Socket): void {
    const upstream = createConnection({ host: "127.0.0.1", port: this.target });
    this.sockets.add(client).add(upstream);
    let holding = false;
    client.on("data", (chunk: Buffer) => {
      const hold = this.hold;
      if (hold && hold.matches(chunk.toString("latin1"))) {
        holding = true;
        hold.take(client, upstream, chunk);
      } else {
        upstream.write(chunk);
      }
    });
    upstream.on("data", (chunk: Buffer) => {
      if (!client.destroyed) client.write(chunk);
    });
    client.on("close", () => {
      if (!holding) upstream.end();
    });
    upstream.on("close", () => client.destroy());
    client.on("error", () => undefined);
    upstream.on("error", () => undefined);
  }
}

/** Whether `text` holds a whole reply with a Content-Length body. */
function replyComplete(text: string): boolean {
  const end = text.indexOf("\r\n\r\n");
  const length = /\r\ncontent-length: *(\d+)/i.exec(text.slice(0, end));
  return length === null || text.length - (end + 4) >= Number(length[1]);
}
