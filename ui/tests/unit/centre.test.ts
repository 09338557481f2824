import { describe, expect, it } from "vitest";
import { freeSeats, ownersFor, parseLearners, repeatedUsernames, suggestUsername, verdictOf } from "../../src/desktop/centre/bulk";
import { csvField, csvText } from "../../src/desktop/centre/csv";
import { hostAddress, svgImageUrl } from "../../src/desktop/centre/Network";
import { networkText } from "../../src/desktop/centre/parts";
import { slipsFileName, slipsText } from "../../src/desktop/centre/slips";
import { visibleRange } from "../../src/desktop/centre/VirtualRows";
import { seat } from "../desktop/centre/centre-bridge";

describe("reading a pasted list of learners", () => {
  it.each([
    ["names only", "Tunde Bello\n  \nAda", [["Tunde Bello", "tunde.bello", ""], ["Ada", "ada", ""]]],
    ["commas", "Adaeze Okafor, adaeze.o, SS3B", [["Adaeze Okafor", "adaeze.o", "SS3B"]]],
    ["spreadsheet tabs, commas kept in names", "Obi, Ada\tada.obi\tJSS 2, Blue", [["Obi, Ada", "ada.obi", "JSS 2, Blue"]]],
    ["windows line ends and inner blanks", "Ngozi   Eze\r\nNgozi Eze\r\n", [["Ngozi Eze", "ngozi.eze", ""], ["Ngozi Eze", "ngozi.eze2", ""]]],
  ])("%s", (_, text, want) => {
    expect(parseLearners(text).map((r) => [r.fullName, r.username, r.className])).toEqual(want);
  });

  it.each([
    ["Chidínma Ọkafor-Bello", "chidinma.okaforbello"],
    ["Bo", "bolearner"],
    ["José María de la Cruz", "jose.cruz"],
  ])("suggests a username for %s", (name, want) => {
    expect(suggestUsername(name, new Set())).toBe(want);
  });

  it("finds usernames that stand twice, whatever their case", () => {
    expect([...repeatedUsernames(parseLearners("A B, ada\nC D, ADA \nE F, eve"))]).toEqual(["ada"]);
  });

  it("gives the free seats in number order, leaving out held and spent ones", () => {
    const spent = { ...seat(2), leftAt: "2026-12-01T00:00:00+00:00" };
    const seats = [seat(5), seat(1, { fullName: "A", username: "a" }), spent, seat(3)];
    expect(freeSeats(seats).map((s) => s.number)).toEqual([3, 5]);
    expect(ownersFor(parseLearners("X Y\nZ W, zw, SS1"), freeSeats(seats))).toEqual([
      { seatId: "seat-3", fullName: "X Y", username: "x.y", className: null },
      { seatId: "seat-5", fullName: "Z W", username: "zw", className: "SS1" },
    ]);
  });

  it.each([
    [{ available: true, exists: false, fullName: null, hasActiveSeat: false, problem: null }, true, "New account"],
    [{ available: false, exists: true, fullName: "Ada Obi", hasActiveSeat: false, problem: null }, true, "Existing Zelto account: Ada Obi"],
    [{ available: false, exists: true, fullName: "Ada Obi", hasActiveSeat: true, problem: null }, false, "This username already holds a seat."],
    [{ available: false, exists: false, fullName: null, hasActiveSeat: false, problem: "Too short." }, false, "Too short."],
  ])("reads a username check %#", (check, ok, text) => {
    expect(verdictOf(check)).toEqual({ ok, text });
  });
});

describe("CSV fields", () => {
  it.each([
    ["plain", "plain"],
    ["a, b", '"a, b"'],
    ['say "hi"', '"say ""hi"""'],
    ["two\nlines", '"two\nlines"'],
  ])("%s", (value, want) => expect(csvField(value)).toBe(want));

  it.each([
    ["=SUM(A1)", "'=SUM(A1)"],
    ["+234", "'+234"],
    ["-1", "'-1"],
    ["@x", "'@x"],
    ["=a,b", `"'=a,b"`],
    ["Ada", "Ada"],
  ])("keeps a learner's text %s as text", (value, want) => expect(csvText(value)).toBe(want));
});

describe("seat slips as text", () => {
  it("names each seat's learner, username, PIN, website password and note", () => {
    const s = seat(7, { fullName: "Ada Obi", username: "ada.obi", className: "SS3" });
    const text = slipsText(
      [
        { seat: s, pin: "4821", websitePassword: "pw-1", note: null },
        { seat: seat(8, { fullName: "Eve", username: "eve" }), pin: "0907", websitePassword: null, note: "The PIN is reset." },
      ],
      { name: "Unity School", address: "http://192.168.1.20:8080" },
      new Date(2026, 11, 26, 9, 5),
    );
    expect(text).toContain("Zelto seat slips for Unity School\n");
    expect(text).toContain("Learners open http://192.168.1.20:8080 and sign in with their username and PIN.");
    expect(text).toContain("Seat 7: Ada Obi (SS3)\n  Username: ada.obi\n  PIN: 4821\n  Website password: pw-1\n");
    expect(text).toContain("Seat 8: Eve\n  Username: eve\n  PIN: 0907\n  Note: The PIN is reset.\n");
    expect(slipsFileName(new Date(2026, 0, 2, 3, 4))).toBe("seat-slips-2026-01-02-0304.txt");
  });
});

describe("where learners connect", () => {
  it.each([
    ["School WiFi", "the Wi-Fi “School WiFi”"],
    ["Wi-Fi", "the centre's Wi-Fi"],
    ["Ethernet", "the centre's network"],
    ["Unknown", "the centre's network"],
  ])("network %s reads as %s", (label, text) => expect(networkText(label)).toBe(text));
});

describe("the join address", () => {
  it("shows the program's SVG as an image address and the advertised name without its last dot", () => {
    expect(svgImageUrl('<svg a="#1">')).toBe("data:image/svg+xml;charset=utf-8,%3Csvg%20a%3D%22%231%22%3E");
    const info = { hostname: "zelto.local.", port: 8081 } as Parameters<typeof hostAddress>[0];
    expect(hostAddress(info)).toBe("http://zelto.local:8081");
    expect(hostAddress({ ...info, hostname: null })).toBeNull();
  });
});

describe("the rows of a long table that are drawn", () => {
  it.each([
    ["at the top of the page", 300, 0, 15],
    ["scrolled into the middle", -6000, 94, 120],
    ["at the end", -59_600, 987, 1000],
    ["below the view", 2000, 0, 0],
  ])("%s", (_, top, first, last) => {
    expect(visibleRange(top, 800, 60, 1000)).toEqual({ first, last });
  });
});
