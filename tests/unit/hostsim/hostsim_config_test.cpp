// Configuration, verifiers, host messages and wire-log descriptions of the
// simulator.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include "hostsim/hsconfig.h"
#include "hostsim/hsmessages.h"
#include "hostsim/hsverifier.h"
#include "hostsim/hswirelog.h"
#include "tests/support/json.h"

namespace hostsim {
namespace {

// Feeds text and byte vectors built in memory to the simulator's settings parser, password
// verifier, message table and wire-log formatter. The verifier tests play both sides of a sign-on:
// makeVerifier derives the stored keys, authMessage joins the values both sides must agree on, and
// checkProof judges a proof computed here with OpenSSL. The log tests build items, cut them up
// again through itemsOf, and parse the description as JSON, so they depend on its fields and not
// on its layout.
const char* kVerifier =
    "sha256:4096:000102030405060708090a0b0c0d0e0f:"
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff:"
    "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

TEST(HostsimConfig, ReadsEverySection) {
  std::string text = std::string(
                         "; comment\n"
                         "[host]\n"
                         "port = 0\n"
                         "version = 4   ; inline comment\n"
                         "release = 5\n"
                         "report_signon_level = 0\n"
                         "mod_digits = 0012\n"
                         "job_ccsid = 273\n"
                         "rdb_name = mydb\n"
                         "compress_min = 0\n"
                         "[users]\n"
                         "demo = ") +
                     kVerifier +
                     " expired control\n"
                     "[faults]\n"
                     "drop_after = 3\n"
                     "refuse_signon = 8003\n"
                     "refuse_signon_step = start\n"
                     "[fault 0x1806]\n"
                     "class = 1\n"
                     "rc = -204\n"
                     "times = 2\n"
                     "[demo]\n"
                     "password = anything\n";
  Config c;
  std::string error;
  // The closing [demo] section is accepted even though it sets a password in plain text, while the
  // next test shows that an unknown section such as [hosts] is an error.
  ASSERT_TRUE(parseConfig(text, c, error)) << error;
  EXPECT_EQ(c.port, 0);
  // level() joins the two digits: version 4 and release 5 give 4 * 10 + 5 = 45.
  EXPECT_EQ(c.level(), 45u);
  EXPECT_FALSE(c.reportSignonLevel);
  // The digits are kept as text, so the leading zeros survive.
  EXPECT_EQ(c.modDigits, "0012");
  EXPECT_EQ(c.jobCcsid, 273);
  // The database name is folded to upper case, as is the user name "demo" below.
  EXPECT_EQ(c.rdbName, "MYDB");
  EXPECT_EQ(c.compressMin, 0u);
  // The entry is confirmed first, because indexing a standard map with a missing name would insert
  // an empty user.
  ASSERT_EQ(c.users.count("DEMO"), 1u);
  EXPECT_TRUE(c.users["DEMO"].expired);
  EXPECT_TRUE(c.users["DEMO"].control);
  // The words after the verifier are flags, and one that is not listed stays false.
  EXPECT_FALSE(c.users["DEMO"].disabled);
  EXPECT_EQ(c.users["DEMO"].verifier.iterations, 4096u);
  EXPECT_EQ(c.faults.dropAfter, 3u);
  EXPECT_EQ(c.faults.refuseSignon, 8003u);
  EXPECT_EQ(c.faults.refuseStep, SignonStep::Start);
  ASSERT_EQ(c.faults.rules.size(), 1u);
  // The request id comes from the section heading, read as hex, and not from a key inside the
  // section.
  EXPECT_EQ(c.faults.rules[0].requestId, 0x1806);
  EXPECT_TRUE(c.faults.rules[0].forceError);
  EXPECT_EQ(c.faults.rules[0].errorClass, 1);
  EXPECT_EQ(c.faults.rules[0].returnCode, -204);
  EXPECT_EQ(c.faults.rules[0].times, 2u);
}

TEST(HostsimConfig, RefusesWhatItCannotRead) {
  // Several entries sit just outside a limit: port 70000 exceeds 65535, version 10 has two digits,
  // and the database name has 19 characters. Others break the structure, such as a key before any
  // section, a line without an equals sign, or [fault] without a request id.
  const char* bad[] = {
      "[host]\nport = 70000\n",
      "[host]\nversion = 10\n",
      "[host]\nmod_digits = 5\n",
      "[host]\nrdb_name = ABCDEFGHIJKLMNOPQRS\n",
      "[host]\nno_such_key = 1\n",
      "[hosts]\n",
      "port = 1\n",
      "[host]\nport\n",
      "[users]\nDEMO = sha256:100:00:11:22\n",
      "[users]\nDEMO = secret\n",
      "[fault]\nclass = 1\n",
      "[fault 0x1806]\nclass = x\n",
      "[faults]\nrefuse_signon_step = later\n",
  };
  for (const char* text : bad) {
    // A fresh Config and error for each text keep one case from affecting the next, so a non-empty
    // error must come from this parse.
    Config c;
    std::string error;
    EXPECT_FALSE(parseConfig(text, c, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(HostsimVerifier, ProofMadeFromTheFormulasIsAccepted) {
  Verifier v;
  ASSERT_TRUE(makeVerifier("s3cret", 4096, v));
  Verifier parsed;
  std::string error;
  // The verifier must survive being written as text and read back, since that is the form the
  // configuration holds.
  ASSERT_TRUE(parseVerifier(formatVerifier(v), parsed, error)) << error;
  EXPECT_EQ(parsed.salt, v.salt);
  EXPECT_EQ(parsed.storedKey, v.storedKey);

  // The client's side, written out here from the sign-on formulas.
  Bytes clientNonce(24, 0x11), serverNonce(24, 0x22);
  Bytes salted(32);
  // The salt and the iteration count must be those of the verifier, or the keys derived here would
  // differ from the stored ones. The 6 is the length of the password.
  ASSERT_EQ(PKCS5_PBKDF2_HMAC("s3cret", 6, v.salt.data(), static_cast<int>(v.salt.size()), 4096, EVP_sha256(), 32,
                              salted.data()),
            1);
  auto mac = [](const Bytes& key, const Bytes& data) {
    // HMAC-SHA-256 writes 32 bytes through the pointer, so the vector must have that size
    // beforehand.
    Bytes out(32);
    unsigned len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len);
    return out;
  };
  Bytes clientKey = mac(salted, Bytes{'C', 'l', 'i', 'e', 'n', 't', ' ', 'K', 'e', 'y'});
  Bytes auth = authMessage("DEMO", clientNonce, serverNonce, v.salt, 4096);
  Bytes signature = mac(v.storedKey, auth);
  Bytes proof(32);
  // As in SCRAM, the client key is sent XORed with a signature. Whoever holds the stored key can
  // compute the same signature and XOR it away to get the client key back.
  for (int i = 0; i < 32; ++i) proof[i] = clientKey[i] ^ signature[i];
  EXPECT_TRUE(checkProof(v, auth, proof));
  Bytes serverKey = mac(salted, Bytes{'S', 'e', 'r', 'v', 'e', 'r', ' ', 'K', 'e', 'y'});
  // The server's answer uses a key of its own, derived from the same salted password under another
  // label.
  EXPECT_EQ(serverSignature(v, auth), mac(serverKey, auth));

  Bytes wrong = proof;
  // One changed bit, here in the last byte, must be enough for refusal.
  wrong[31] ^= 1;
  EXPECT_FALSE(checkProof(v, auth, wrong));
  // The user name is part of the signed bytes, so a proof made for DEMO fails for DEMP.
  EXPECT_FALSE(checkProof(v, authMessage("DEMP", clientNonce, serverNonce, v.salt, 4096), proof));
  EXPECT_FALSE(checkProof(v, auth, Bytes(31, 0)));
}

TEST(HostsimVerifier, AuthMessageLayout) {
  Bytes auth = authMessage("U", Bytes{0xAA}, Bytes{0xBB, 0xCC}, Bytes{0x01}, 4096);
  // After the label, which has no length, each variable field has a u16 length before it, so bytes
  // cannot move from one field to the next unnoticed. The iteration count ends the message as a
  // u32: 4096 is 00 00 10 00.
  Bytes expected = {'z', 'e', 'l', 's', 'i', 'g', 'n', 'o', 'n', '/', '1', 0x00, 0x01, 'U',  0x00, 0x01, 0xAA,
                    0x00, 0x02, 0xBB, 0xCC, 0x00, 0x01, 0x01, 0x00, 0x00, 0x10, 0x00};
  EXPECT_EQ(auth, expected);
}

TEST(HostsimMessages, IdsTextsAndStates) {
  struct Case {
    uint16_t cls;
    int32_t rc;
    const char* id;
    const char* sqlstate;
  };
  // Ids keep seven characters: -204 is padded to SQL0204, while the five digits of -30053 leave
  // room only for SQ. The sign is dropped, so 100 gives SQL0100. The cases outside class 1 have a
  // ZHS id and an empty SQLSTATE.
  const Case cases[] = {
      {1, -204, "SQL0204", "42704"}, {1, -952, "SQL0952", "57014"}, {1, 100, "SQL0100", "02000"},
      {1, -1, "SQL0001", "58004"},   {1, -30053, "SQ30053", "58004"}, {2, -1, "ZHS0201", ""},
      {7, -704, "ZHS0704", ""},
  };
  for (const Case& c : cases) {
    HostMessage m = hostMessage(c.cls, c.rc, "X");
    EXPECT_EQ(m.id, c.id) << c.rc;
    EXPECT_EQ(m.id.size(), 7u);
    EXPECT_EQ(m.sqlstate, c.sqlstate) << c.rc;
    EXPECT_FALSE(m.text.empty());
    EXPECT_FALSE(m.help.empty());
  }
}

std::vector<Item> itemsOf(const Bytes& body) {
  std::vector<Item> items;
  std::string error;
  // EXPECT is used because a fatal ASSERT needs a function returning void. After a failed walk the
  // test goes on with whatever was collected.
  EXPECT_TRUE(walkItems(body.data(), body.size(), items, error)) << error;
  return items;
}

TEST(HostsimWireLog, SignonSecretsNeverShow) {
  Bytes body = itemRaw(0x7102, Bytes{'D', 'E', 'M', 'O'});
  Bytes proof = itemRaw(0x7105, Bytes(32, 0xAB));
  Bytes pw = itemRaw(0x7106, Bytes{'n', 'e', 'w', 'p', 'w'});
  Bytes unknown = itemRaw(0x7199, Bytes{'x', 'y'});
  // Items follow each other without separators, so appending the vectors makes one valid body of
  // four items.
  body.insert(body.end(), proof.begin(), proof.end());
  body.insert(body.end(), pw.begin(), pw.end());
  body.insert(body.end(), unknown.begin(), unknown.end());
  std::string text = describeItems(kServerSignon, 0x7002, Direction::In, itemsOf(body));
  EXPECT_EQ(text.find("ABAB"), std::string::npos);
  EXPECT_EQ(text.find("newpw"), std::string::npos);
  EXPECT_EQ(text.find("7879"), std::string::npos);  // hex of the unknown item
  zeltest::Json j = zeltest::Json::parse(text);
  // Hidden items are still listed. Only their values are withheld, so the log shows that they were
  // sent.
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[0]["value"].str(), "DEMO");
  EXPECT_EQ(j[1]["value"].str(), "<redacted>");
  EXPECT_EQ(j[2]["name"].str(), "new_password");
  EXPECT_EQ(j[2]["value"].str(), "<redacted>");
  // An unknown sign-on item shows no bytes at all, since nothing tells whether they are secret.
  EXPECT_FALSE(j[3].has("hex"));
}

TEST(HostsimWireLog, DecodesRequestItemsInContext) {
  // 0x3807 is statement text in 0x1806 and a date format in 0x1F80.
  Bytes statement = itemCcsidText(0x3807, 13488, Bytes{0x00, 'C', 0x00, 'S'});
  zeltest::Json s = zeltest::Json::parse(describeItems(kServerSql, 0x1806, Direction::In, itemsOf(statement)));
  EXPECT_EQ(s[0]["name"].str(), "statement");
  EXPECT_EQ(s[0]["ccsid"].num(), 13488);
  // The two-byte text is shown as plain characters, with its CCSID in a separate field.
  EXPECT_EQ(s[0]["value"].str(), "CS");
  Bytes date = itemU16(0x3807, 1);
  zeltest::Json d = zeltest::Json::parse(describeItems(kServerSql, 0x1F80, Direction::In, itemsOf(date)));
  EXPECT_EQ(d[0]["name"].str(), "date_format");
  EXPECT_EQ(d[0]["value"].num(), 1);

  // Read in order: CCSID 37, one entry, indicator C3 for "C", name length 2, then C1 C2 for "AB".
  Bytes lib = itemRaw(0x3813, Bytes{0x00, 0x25, 0x00, 0x01, 0xC3, 0x00, 0x02, 0xC1, 0xC2});
  zeltest::Json l = zeltest::Json::parse(describeItems(kServerLibraryList, 0x180C, Direction::In, itemsOf(lib)));
  EXPECT_EQ(l[0]["value"][0]["indicator"].str(), "C");
  EXPECT_EQ(l[0]["value"][0]["name"].str(), "AB");

  // A known item of the wrong size is flagged, with its bytes.
  Bytes bad = itemU8(0x3807, 1);
  // The date format is a u16, and this item holds a single byte, so its size does not fit the code
  // point in this request.
  EXPECT_FALSE(itemFits(kServerSql, 0x1F80, Direction::In, itemsOf(bad)[0]));
  zeltest::Json b = zeltest::Json::parse(describeItems(kServerSql, 0x1F80, Direction::In, itemsOf(bad)));
  EXPECT_TRUE(b[0]["malformed"].boolean());
  EXPECT_EQ(b[0]["hex"].str(), "01");
}

TEST(HostsimWireLog, QuotesAnyBytes) {
  EXPECT_EQ(jsonQuote("a\"b\\c\n"), "\"a\\\"b\\\\c\\u000a\"");
  EXPECT_EQ(jsonQuote("\xC3\xA9"), "\"\xC3\xA9\"");
  EXPECT_EQ(jsonQuote("\xFF"), "\"\xEF\xBF\xBD\"");      // not UTF-8
  // UTF-8 does not allow encoded surrogates, so each of the three bytes becomes its own U+FFFD,
  // written EF BF BD.
  EXPECT_EQ(jsonQuote("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");  // a surrogate
}

}  // namespace
}  // namespace hostsim
