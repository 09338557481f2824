/*
 * Checks key storage, Ed25519 signing, sealing, SHA-256, Base64 and the machine identity against
 * fixed vectors or by a round trip. Tests that touch the system run on fixtures that unset the
 * host name variables and point the store and the lookups at a temporary folder, so results don't
 * depend on the computer running them. Keys pass from the store into a Keys object, whose public
 * key is then hashed with a machine value into the machine id.
 */
#include "crypto.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/temp_folder.h"
#include "util/error.h"

namespace zelto::crypto {
namespace {

namespace fs = std::filesystem;

// Decodes strictly: with no ignore set and no end pointer, libsodium rejects a stray character or
// an odd digit count. The check is an EXPECT because an ASSERT can't be used in a function that
// returns a value.
Bytes from_hex(std::string_view hex) {
  Bytes out(hex.size() / 2);
  std::size_t length = 0;
  EXPECT_EQ(
      sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &length, nullptr), 0);
  out.resize(length);
  return out;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Key key_of(std::uint8_t fill) {
  std::array<std::uint8_t, kKeyBytes> bytes;
  bytes.fill(fill);
  return Key(bytes);
}

// RFC 8032, section 7.1, test 1.
constexpr std::string_view kRfcSeed =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr std::string_view kRfcPublic =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
constexpr std::string_view kRfcSignature =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b4"
    "6bd25bf5f0595bbe2465"
    "5141438e7a100b";

Keys rfc_keys() { return Keys(*Key::from_bytes(from_hex(kRfcSeed)), key_of(7)); }

// A store on a temporary folder, and host sources that find nothing on the real system.
class KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("COMPUTERNAME", std::nullopt);
    env.set("HOSTNAME", std::nullopt);
  }
  void put_secret(std::string_view entry, std::string_view secret) {
    store.write(kCredentialService, entry, secret);
  }

  zelto::testing::ScopedEnv env;
  zelto::testing::TempFolder temp;
  platform::FileCredentialStore store{temp.path() / "config"};
  HostSources sources{(temp.path() / "no-hostname").string(), temp.path() / "no-machine-id"};
};

TEST_F(KeychainTest, FirstRunCreatesBothKeysAndTheNextRunLoadsThem) {
  EXPECT_EQ(load_key(store, kDeviceKeyEntry), std::nullopt);
  const Keys first = load_or_create_keys(store);
  const Keys second = load_or_create_keys(store);

  EXPECT_EQ(first.public_key(), second.public_key());
  EXPECT_EQ(first.data_key(), second.data_key());
  EXPECT_NE(load_key(store, kDeviceKeyEntry), load_key(store, kDataKeyEntry));
  EXPECT_EQ(machine_id(first, sources), machine_id(second, sources));

  const auto stored = store.read(kCredentialService, kDataKeyEntry);
  ASSERT_TRUE(stored.has_value());
  // 32 bytes encode to 44 characters: 30 bytes fill 40, and the last two take three more plus one
  // padding sign.
  EXPECT_EQ(stored->size(), 44u);
  EXPECT_EQ(base64_decode(*stored),
            Bytes(first.data_key().bytes().begin(), first.data_key().bytes().end()));
}

TEST_F(KeychainTest, CreatesMissingKeysFromTheRandomSource) {
  const Key kept = key_of(0x11);
  store_key(store, kDeviceKeyEntry, kept);
  // The script holds 32 bytes, enough for one key, so the stored device key must be kept and only
  // the data key drawn.
  util::ScriptedRandom random(Bytes(32, 0x22));

  const Keys keys = load_or_create_keys(store, random);
  EXPECT_EQ(load_key(store, kDeviceKeyEntry), kept);
  EXPECT_EQ(keys.data_key(), key_of(0x22));
  EXPECT_EQ(load_key(store, kDataKeyEntry), key_of(0x22));
}

// The chain lists the outermost step first. Text that isn't strict Base64 fails in decoding, even
// if only a newline was added to a good secret, whereas text that decodes to 24 or 33 bytes passes
// that step and fails on length.
TEST_F(KeychainTest, BadStoredSecretsFailWithTheirStep) {
  struct Case {
    std::string secret;
    std::vector<std::string> chain;
  };
  const Case cases[] = {
      {"not base64 at all!", {"decode stored key", "invalid Base64 text"}},
      {base64_encode(Bytes(32, 1)) + "\n", {"decode stored key", "invalid Base64 text"}},
      {base64_encode(Bytes(24, 1)), {"stored key has the wrong length"}},
      {base64_encode(Bytes(33, 1)), {"stored key has the wrong length"}},
      {"", {"stored key has the wrong length"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secret);
    put_secret(kDataKeyEntry, c.secret);
    try {
      load_key(store, kDataKeyEntry);
      ADD_FAILURE() << "loaded";
    } catch (const Error& e) {
      EXPECT_EQ(e.chain(), c.chain);
    }
    // A damaged key has to stop the load instead of being replaced, since blobs sealed under the
    // old data key wouldn't open with a new one.
    EXPECT_THROW(load_or_create_keys(store), Error);
  }
}

TEST_F(KeychainTest, StoreFailuresNameTheirStep) {
  try {
    load_key(store, "bad/name");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.outer(), "open keychain entry");
  }
  try {
    store_key(store, "bad.name", key_of(1));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.outer(), "open keychain entry");
  }

  fs::create_directories(temp.path() / "config" / std::string(kCredentialService) / "credentials" /
                         "device-key");
  try {
    load_key(store, kDeviceKeyEntry);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.outer(), "read device-key from the keychain");
    EXPECT_GE(e.chain().size(), 2u);
  }

  // The temporary stream closes at the end of the statement, leaving a regular file where the
  // store needs its root folder, so no entry can be created beneath it.
  std::ofstream(temp.path() / "not-a-folder") << "x";
  platform::FileCredentialStore blocked(temp.path() / "not-a-folder");
  try {
    store_key(blocked, kDataKeyEntry, key_of(1));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.outer(), "write data-key to the keychain");
    EXPECT_GE(e.chain().size(), 2u);
  }
}

TEST(Keys, SignsAsEd25519Publishes) {
  const Keys keys = rfc_keys();
  EXPECT_EQ(Bytes(keys.public_key().begin(), keys.public_key().end()), from_hex(kRfcPublic));
  // Ed25519 signatures are deterministic, so the whole signature can be compared byte for byte.
  const auto signature = keys.sign({});
  EXPECT_EQ(Bytes(signature.begin(), signature.end()), from_hex(kRfcSignature));

  const Bytes message = text_bytes("check-in");
  const auto signed_message = keys.sign(message);
  EXPECT_EQ(crypto_sign_verify_detached(signed_message.data(), message.data(), message.size(),
                                        keys.public_key().data()),
            0);
}

TEST(Keys, MovingKeepsTheKeys) {
  Keys source = rfc_keys();
  const Keys moved = std::move(source);
  EXPECT_EQ(Bytes(moved.public_key().begin(), moved.public_key().end()), from_hex(kRfcPublic));
  EXPECT_EQ(moved.data_key(), key_of(7));
  static_assert(!std::is_copy_constructible_v<Keys> && !std::is_copy_assignable_v<Keys>);
}

TEST(Seal, EmptyPlaintextGivesTwentyEightBytesAndOpensToEmpty) {
  const Key key = key_of(3);
  // Sealing adds 28 bytes here, as it does to longer text below. Opening the blob yields empty
  // bytes, which callers must tell apart from the nullopt of a refused blob.
  const Bytes blob = seal(key, {});
  EXPECT_EQ(blob.size(), 28u);
  EXPECT_EQ(open(key, blob), Bytes{});
}

TEST(Seal, EachSealIsFreshAndOpens) {
  const Key key = key_of(3);
  const Bytes plaintext = text_bytes("bearer token text");
  const Bytes a = seal(key, plaintext);
  const Bytes b = seal(key, plaintext);
  // 17 characters become 45 bytes. The two blobs must differ within their first 12 bytes already,
  // although key and text are the same.
  EXPECT_EQ(a.size(), plaintext.size() + 28);
  EXPECT_NE(a, b);
  EXPECT_NE(Bytes(a.begin(), a.begin() + 12), Bytes(b.begin(), b.begin() + 12));
  EXPECT_EQ(open(key, a), plaintext);
  EXPECT_EQ(open(key, b), plaintext);
}

TEST(Seal, DamagedShortOrForeignBlobsOpenToNothing) {
  const Key key = key_of(3);
  const Bytes blob = seal(key, text_bytes("abc"));
  for (const std::size_t size : {0, 1, 12, 13, 27}) {
    EXPECT_EQ(open(key, Bytes(size, 0)), std::nullopt) << size;
  }
  EXPECT_EQ(open(key, Bytes(blob.begin(), blob.begin() + 27)), std::nullopt);
  // The blob is 3 + 28 = 31 bytes, so the loop flips each of its 248 bits in turn on a fresh copy;
  // bit 13, for example, is byte 1 with mask 0x20. No part of the blob may go unauthenticated.
  for (std::size_t bit = 0; bit < blob.size() * 8; ++bit) {
    Bytes damaged = blob;
    damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_EQ(open(key, damaged), std::nullopt) << "bit " << bit;
  }
  EXPECT_EQ(open(key_of(4), blob), std::nullopt);
}

TEST(Sha256Hex, MatchesPublishedDigests) {
  struct Case {
    Bytes input;
    std::string_view hex;
  };
  const Case cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {text_bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {text_bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {Bytes{0x00}, "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.input), c.hex);
  EXPECT_EQ(sha256_hex(std::string_view("abc")), cases[1].hex);
}

TEST(Base64, IsStandardPaddedAndStrict) {
  EXPECT_EQ(base64_encode(text_bytes("fo")), "Zm8=");
  // 0xfb 0xff splits into the six-bit values 62, 63 and 60, which covers both symbols that the URL
  // alphabet replaces.
  EXPECT_EQ(base64_encode(Bytes{0xfb, 0xff}), "+/8=");
  EXPECT_EQ(base64_encode(Bytes(32, 0)).size(), 44u);
  EXPECT_EQ(base64_decode("Zm9v"), text_bytes("foo"));
  EXPECT_EQ(base64_decode("+/8="), (Bytes{0xfb, 0xff}));
  EXPECT_EQ(base64_decode(""), Bytes{});
  // Refused are missing, surplus or misplaced padding, surrounding whitespace, the URL alphabet,
  // and Zm9=, whose last character carries nonzero bits that a canonical encoder leaves at zero.
  for (const std::string_view bad :
       {"Zm8", "Zm9", "Zm9v\n", " Zm9v", "Zm9v=", "-_8=", "Zm9=", "Zm=8", "Zm8=Zm8="}) {
    EXPECT_THROW(base64_decode(bad), Error) << bad;
  }
}

TEST(ParseMachineGuid, TakesTheLastWordOfTheFirstMachineGuidLine) {
  struct Case {
    std::string output;
    std::optional<std::string> guid;
  };
  // Words are split on Unicode spaces too: C2 A0 and E3 80 80 separate REG_SZ from the value.
  // Bytes that aren't UTF-8 come out as the replacement character EF BF BD, the name is matched in
  // its exact case, and a line holding only the name returns that name as its last word.
  const Case cases[] = {
      {"\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\r\n"
       "    MachineGuid    REG_SZ    4c4c4544-0042-4d10-8051-b4c04f4e3532\r\n\r\n",
       "4c4c4544-0042-4d10-8051-b4c04f4e3532"},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\n\n"
       "\tMachineGuid\tREG_SZ\t4C4C4544-0042-4D10-8051-B4C04F4E3532   \n",
       "4C4C4544-0042-4D10-8051-B4C04F4E3532"},
      {"    MachineGuid    REG_SZ    first\r\n    MachineGuid    REG_SZ    second\r\n", "first"},
      {"header \xff\xfe\r\n    MachineGuid    REG_SZ    abc\xff\r\n", "abc\xEF\xBF\xBD"},
      {"    MachineGuid    REG_SZ\xC2\xA0\xE3\x80\x80guid\r\n", "guid"},
      {"    MachineGuid\r\n", "MachineGuid"},
      {"\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\r\n    machineguid    REG_SZ    "
       "x\r\n",
       std::nullopt},
      {"ERROR: The system was unable to find the specified registry key or value.\r\n",
       std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_machine_guid(c.output), c.guid) << c.output;
}

// The host name and the machine value, with the environment and the system's files and commands
// replaced per test.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("COMPUTERNAME", std::nullopt);
    env.set("HOSTNAME", std::nullopt);
  }
  // A "hostname" program that prints `output` and exits with `status`.
  std::string program_printing(std::string_view output, int status = 0) {
    const auto path = temp.path() / ("hostname-" + std::to_string(++programs));
    // The text becomes a printf format inside single quotes, so \n and \377 reach the shell as
    // escapes for it to expand, and the output must not contain a quote or a percent sign.
    std::ofstream(path) << "#!/bin/sh\nprintf '" << output << "'\nexit " << status << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  zelto::testing::ScopedEnv env;
  zelto::testing::TempFolder temp;
  std::string missing_program = (temp.path() / "no-hostname").string();
  int programs = 0;
};

TEST_F(HostTest, HostNameComesFromTheEnvironmentThenTheCommand) {
  struct Case {
    std::optional<std::string> computer_name;
    std::optional<std::string> host_name_var;
    std::optional<std::string> program_output;  // nothing: no program
    std::optional<std::string> expected;
  };
  // An environment value is taken as it stands, including the trailing space of DESK-01, but one
  // that isn't valid UTF-8 is passed over. The command's output is trimmed and its bad bytes
  // replaced, and output of blanks alone counts as no name.
  const Case cases[] = {
      {"DESK-01 ", "ignored", "ignored", "DESK-01 "},
      {"", "ignored", "ignored", ""},
      {std::nullopt, "lab-box", "ignored", "lab-box"},
      {"bad\xff", "lab-box", "ignored", "lab-box"},
      {std::nullopt, std::nullopt, "  lab-pc \\n", "lab-pc"},
      {std::nullopt, std::nullopt, "pc\\377\\n", "pc\xEF\xBF\xBD"},
      {std::nullopt, std::nullopt, " \\n", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.value_or("(nothing)"));
    env.set("COMPUTERNAME", c.computer_name);
    env.set("HOSTNAME", c.host_name_var);
    HostSources sources;
    sources.hostname_program =
        c.program_output ? program_printing(*c.program_output) : missing_program;
    EXPECT_EQ(host_name(sources), c.expected);
  }
}

TEST_F(HostTest, HostNameIgnoresTheCommandsExitStatus) {
  HostSources sources;
  sources.hostname_program = program_printing("named\\n", 1);
  EXPECT_EQ(host_name(sources), "named");
}

// Sources are added from the least preferred to the most, so each step shows the new one taking
// over. The line end in the file is stripped.
TEST_F(HostTest, MachineValueFallsBackToHostNameThenUnknown) {
  const auto machine_id_file = temp.path() / "machine-id";
  HostSources sources{missing_program, machine_id_file};

  EXPECT_EQ(machine_value(sources), "unknown-machine");
  env.set("COMPUTERNAME", "DESK-01");
  EXPECT_EQ(machine_value(sources), "DESK-01");
  std::ofstream(machine_id_file) << "4c4c4544-0042-4d10-8051-b4c04f4e3532\n";
  EXPECT_EQ(machine_value(sources), "4c4c4544-0042-4d10-8051-b4c04f4e3532");
}

TEST_F(HostTest, MachineIdHashesTheMachineValueAndPublicKey) {
  const Keys keys = rfc_keys();
  HostSources sources{missing_program, temp.path() / "machine-id"};
  // Both ids are pinned to exact text, because a change in how value and key are combined or
  // shortened would give an existing machine a new id. This one is for the fallback value
  // unknown-machine; writing the file then changes the result for the same keys, so the sources
  // are read on each call.
  EXPECT_EQ(machine_id(keys, sources), "af433d7e206a19aa350bf3879a470d86");
  std::ofstream(sources.machine_id_file) << "4c4c4544-0042-4d10-8051-b4c04f4e3532\n";
  EXPECT_EQ(machine_id(keys, sources), "8e0ed6b7aa0340c701f2f7f58e21f149");
}

}  // namespace
}  // namespace zelto::crypto
