// The simulator's pieces for LOB locators, procedures and SQL packages
// against byte vectors written by hand from the wire tables: locator
// fields and marker formats with their handles, LOB values in host form,
// the locator table's pieces and refusals, the procedure sections and the
// reading of CALL texts, the basic descriptor area in both forms and the
// package-information item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/hscells.h"
#include "hostsim/hsconfig.h"
#include "hostsim/hsformats.h"
#include "hostsim/hslocators.h"
#include "hostsim/hspackage.h"
#include "hostsim/hsprocs.h"
#include "tests/unit/hostsim/hostsim_test_bytes.h"

namespace hostsim {
namespace {

// Follows large objects, procedures and packages from their declared form to the bytes or
// structures the simulator works with. A field read by field() may be turned into a locator by
// applyLocator, which has to come before its handle is set and before a format or descriptor area
// is built from it. LocatorTable then holds the data behind the handles, which is written and read
// in pieces and released by statement or cursor. The procedure tests cover parsing only, and the
// package tests store entries and then lay out a snapshot. field() reports a bad declaration
// without ending the test.
HostField field(const char* declared, const char* name = "") {
  TypeContext ctx;
  HostField f;
  EXPECT_TRUE(readDeclaredType(declared, ctx, f)) << declared;
  f.name = name;
  return f;
}

TEST(HostsimLocators, LobsBeyondTheLimitBecomeLocators) {
  struct Case {
    const char* declared;
    uint32_t limit;
    uint16_t type;
    uint32_t length;
  };
  // The limit is in bytes, so DBCLOB lengths are doubled before the comparison: 16384 characters
  // make 32768 bytes and stay inline, while 16385 make 32770 and become a locator.
  const Case cases[] = {
      {"CLOB(32K)", 32768, 408, 32772},  // fits: the limit is inclusive
      {"CLOB(32769)", 32768, 964, 4},
      {"BLOB(1M)", 32768, 960, 4},
      {"DBCLOB(16K)", 32768, 412, 32772},  // 16K characters are 32K bytes
      {"DBCLOB(16385)", 32768, 968, 4},
      {"CLOB(1G)", 0, 408, (1u << 30) + 4},  // no limit announced: inline
      {"XML", 1, 988, 32772},               // XML is never a locator here
      {"VARCHAR(100)", 1, 448, 102},
  };
  for (const Case& c : cases) {
    HostField f = field(c.declared);
    // Read before applyLocator, which changes the field in place. The row length shrinks to the 4
    // bytes of the handle, but the declared maximum has to survive, since a locator's description
    // still reports it.
    uint32_t maximum = f.maxLength;
    applyLocator(f, c.limit);
    EXPECT_EQ(f.type, c.type) << c.declared;
    EXPECT_EQ(f.length, c.length) << c.declared;
    EXPECT_EQ(f.maxLength, maximum) << c.declared;
    // lobFieldOf leads back from the locator to the LOB it stands for, so 964 must give 408 again.
    // A field that stayed inline has to pass through with the same agreement.
    EXPECT_EQ(lobFieldOf(f).type, lobTypeOf(c.type)) << c.declared;
  }
  // A locator marker: handle at 17, LOB maximum (characters) at 26, 4 bytes.
  HostField d = field("DBCLOB(20000) CCSID 1200", "D");
  applyLocator(d, 32768);
  d.locator = 0x00010005;
  d.direction = 0xF0;
  FormatContext fc;
  Bytes marker = buildFormat(kCpMarkerFormat, {d}, fc);
  // 03C9 is 969, the nullable form of 968. The maximum 4E20 is 20000, the characters as declared
  // and not their 40000 bytes.
  EXPECT_EQ(Bytes(marker.begin() + 22, marker.begin() + 54),
            hexBytes("0040 03C9 00000004 0000 0000 04B0 F0 0000 00010005 0000000000 00004E20 0001"));
  // The record length counts only the handle, since the LOB's data doesn't travel in the row.
  EXPECT_EQ(be32(&marker[18]), 4u);
  // The client's descriptor of the same field reads back as a locator.
  Bytes md = hexBytes("00000000 00000001 00000000 00000004");
  // The 22-byte head of the format is dropped and the descriptor's own 16-byte head put in its
  // place. The 64-byte description itself is the same in both.
  md.insert(md.end(), marker.begin() + 22, marker.end());
  MarkerDescriptor read;
  std::string error;
  ASSERT_TRUE(decodeMarkerDescriptor(md.data(), md.size(), read, error)) << error;
  EXPECT_EQ(read.fields[0].form(), FieldForm::Locator);
  EXPECT_EQ(read.fields[0].maxLength, 20000u);
  // Offset 7 is the low byte of the field's length. A handle takes exactly 4 bytes, so any other
  // length for a locator type is refused.
  md[16 + 7] = 8;  // a locator field of 8 bytes
  EXPECT_FALSE(decodeMarkerDescriptor(md.data(), md.size(), read, error));
}

// encodeLobBytes gives the bare value, with no length prefix and no padding, unlike encodeCell,
// which fills a place in a row.
TEST(HostsimLocators, ValuesInHostForm) {
  struct Case {
    const char* declared;
    CellValue value;
    const char* bytes;
    int32_t rc;
  };
  const Bytes blob = hexBytes("00FF");
  // The maximum counts units of the host form. The surrogate pair makes the second character two
  // units, so three are needed and DBCLOB(2) is too short. An integer is written as its digits in
  // the field's CCSID, F4F2 for 42.
  const Case cases[] = {
      {"CLOB(10)", CellValue::ofText("Gr\xC3\xBC\xC3\x9F"), "C799DC59", 0},
      {"CLOB(10) CCSID 1208", CellValue::ofText("\xE2\x82\xAC"), "E282AC", 0},
      {"DBCLOB(10)", CellValue::ofText("A\xF0\x9D\x84\x9E"), "0041 D834 DD1E", 0},
      {"BLOB(10)", CellValue::ofBlob(blob.data(), blob.size()), "00FF", 0},
      {"CLOB(3)", CellValue::ofText("abcd"), "", kTooLong},
      {"DBCLOB(2)", CellValue::ofText("A\xF0\x9D\x84\x9E"), "", kTooLong},  // three UTF-16 units
      {"CLOB(10)", CellValue::ofInteger(42), "F4F2", 0},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(encodeLobBytes(field(c.declared), c.value, out), c.rc) << c.declared;
    if (c.rc == 0) {
      EXPECT_EQ(out, hexBytes(c.bytes)) << c.declared;
    }
  }
  BindValue v;
  Bytes utf16 = hexBytes("0041 00E9");
  // The same four bytes are decoded twice. The type decides how they are taken: as UTF-16 text for
  // DBCLOB, as a blob for BLOB.
  ASSERT_EQ(decodeLobBytes(kTypeDbclob, 1200, utf16.data(), utf16.size(), v), 0);
  EXPECT_EQ(v.text, "A\xC3\xA9");
  ASSERT_EQ(decodeLobBytes(kTypeBlob, 65535, utf16.data(), utf16.size(), v), 0);
  EXPECT_EQ(v.kind, BindValue::Blob);
}

TEST(HostsimLocators, PiecesAndRefusals) {
  LocatorTable table;
  Locator clob;
  clob.owner = Locator::Owner::Parameter;
  clob.statement = 2;
  clob.lobType = kTypeClob;
  clob.ccsid = 37;
  clob.maxUnits = 10;
  uint32_t a = table.add(clob);
  Locator dbclob = clob;
  dbclob.lobType = kTypeDbclob;
  dbclob.ccsid = 1200;
  dbclob.maxUnits = 4;
  dbclob.owner = Locator::Owner::Result;
  dbclob.cursor = 7;
  uint32_t b = table.add(dbclob);
  // A field without a locator shows zeros in the handle's place of its description, so 0 can't
  // serve as a handle.
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);

  Locator& l = *table.find(a);
  const Bytes abc = hexBytes("818283"), de = hexBytes("8485");
  EXPECT_EQ(writeLobPiece(l, 0, 3, abc.data(), abc.size()), 0);
  EXPECT_EQ(writeLobPiece(l, 3, 2, de.data(), de.size()), 0);
  EXPECT_EQ(l.data, hexBytes("8182838485"));
  // A write ends the value where the piece ends. Writing 8485 at offset 1 keeps the 81 and drops
  // everything behind the new bytes, leaving 3 bytes of the former 5. Pieces therefore have to
  // arrive from front to back.
  EXPECT_EQ(writeLobPiece(l, 1, 2, de.data(), de.size()), 0);  // replaces from the offset on
  EXPECT_EQ(l.data, hexBytes("818485"));
  const Bytes eleven(11, 0x81), eight(8, 0x81);
  struct Refusal {
    uint32_t offset, length;
    const Bytes* data;
    int32_t rc;
  };
  // An offset equal to the current end appends and is accepted, as the second write above shows,
  // but 4 would leave a gap after 3 bytes. The last case adds 3 + 8 = 11 against a maximum of 10,
  // although the piece alone would fit.
  const Refusal refusals[] = {
      {4, 2, &de, kOffsetNotValid},    // beyond the current end (3)
      {0, 3, &de, kPieceNotValid},     // 0x3819 says 3, the piece holds 2
      {0, 11, &eleven, kPieceTooLong},
      {3, 8, &eight, kPieceTooLong},  // from the end, past the maximum of 10
  };
  for (const Refusal& r : refusals) {
    // Each refusal works on a copy, so a write that wrongly succeeded couldn't disturb the cases
    // after it.
    Locator copy = l;
    EXPECT_EQ(writeLobPiece(copy, r.offset, r.length, r.data->data(), r.data->size()), r.rc) << r.offset;
    EXPECT_EQ(copy.data, l.data) << "nothing written on a refusal";
  }

  Locator& w = *table.find(b);
  const Bytes units = hexBytes("0041 0042 0043");
  // Offsets and lengths count characters for a DBCLOB, so a length of 3 has to come with 6 bytes.
  EXPECT_EQ(writeLobPiece(w, 0, 3, units.data(), units.size()), 0);
  // A read is clipped to what is there: 5 characters asked for from offset 1 give the 2 that
  // remain. At or past the end it gives nothing, where a write past the end is refused.
  EXPECT_EQ(lobPiece(w, 1, 5), hexBytes("0042 0043"));  // characters are UTF-16 units
  EXPECT_EQ(lobPiece(w, 3, 5), Bytes{});
  EXPECT_EQ(lobPiece(w, 9, 5), Bytes{});
  EXPECT_EQ(lobPiece(w, 0, 0), Bytes{});
  EXPECT_EQ(w.units(), 3u);

  // Both locators belong to statement 2, but only the one owned by a parameter loses its data. Its
  // handle stays in the table and can be written again.
  table.emptyParameters(2);
  EXPECT_TRUE(table.find(a)->data.empty());
  EXPECT_FALSE(table.find(b)->data.empty());
  // Statement and cursor must both match, so cursor 8 releases nothing and cursor 7 takes the
  // result locator away. The reference w points into the table and isn't used after that.
  table.releaseCursor(2, 8);
  EXPECT_NE(table.find(b), nullptr);
  table.releaseCursor(2, 7);
  EXPECT_EQ(table.find(b), nullptr);
  table.releaseStatement(2);
  EXPECT_EQ(table.size(), 0u);
}

TEST(HostsimProcedures, SectionsAndTheirRefusals) {
  Config cfg;
  std::string error;
  // Names and keywords are written in mixed case on purpose, since the parser has to fold them:
  // mylib.p_1 becomes MYLIB.P_1 and inout is read as InOut.
  ASSERT_TRUE(parseConfig("[procedure mylib.p_1]\n"
                          "parameter = IN A VARCHAR(30)\n"
                          "parameter = OUT B DECIMAL(11,2)\n"
                          "parameter = inout c TIMESTAMP NOT NULL\n"
                          "result_sets = 2\n"
                          "remarks = Sample; with a comment after it ; here\n"
                          "step = set B = :A || 'x'\n"
                          "step = result SELECT 1 FROM ONEROW\n"
                          "step = signal -438 Something went wrong\n"
                          "step = return 7\n",
                          cfg, error))
      << error;
  ASSERT_EQ(cfg.procedures.size(), 1u);
  const Procedure& p = cfg.procedures[0];
  EXPECT_EQ(p.qualifiedName(), "MYLIB.P_1");
  ASSERT_EQ(p.parameters.size(), 3u);
  EXPECT_EQ(p.parameters[1].type, "DECIMAL(11,2)");
  EXPECT_EQ(p.parameters[2].name, "C");
  EXPECT_EQ(p.parameters[2].mode, ParameterMode::InOut);
  // NOT NULL is taken off the type text and kept as a flag, so what remains can be read as a plain
  // declared type.
  EXPECT_FALSE(p.parameters[2].nullable);
  EXPECT_EQ(p.parameters[2].type, "TIMESTAMP");
  EXPECT_EQ(p.resultSets, 2u);
  // A semicolon starts a comment only after a blank. The first one touches the word before it and
  // stays in the value, the second one cuts the rest off.
  EXPECT_EQ(p.remarks, "Sample; with a comment after it");
  ASSERT_EQ(p.steps.size(), 4u);
  EXPECT_EQ(p.steps[0].target, "B");
  EXPECT_EQ(p.steps[0].text, ":A || 'x'");
  // A signal step is split at the first blanks into the SQLCODE and the message text. A code of 0
  // is refused below, as it would signal no error.
  EXPECT_EQ(p.steps[2].sqlcode, -438);
  EXPECT_EQ(p.steps[2].text, "Something went wrong");
  // Each text breaks one rule, such as a parameter name used twice, a step that sets a name which
  // is no parameter or a library longer than ten characters.
  for (const char* bad : {"[procedure NOLIBRARY]\n", "[procedure L.P]\nparameter = BOTH A INTEGER\n",
                          "[procedure L.P]\nparameter = IN A WHATEVER(3)\n",
                          "[procedure L.P]\nparameter = IN A INTEGER\nparameter = OUT A INTEGER\n",
                          "[procedure L.P]\nstep = set Z = 1\n", "[procedure L.P]\nstep = signal 0 no\n",
                          "[procedure L.P]\nstep = loop\n", "[procedure L.P]\nresult_sets = 40000\n",
                          "[procedure TOOLONGLIBRARY.P]\n", "[procedure L.P]\ncolour = red\n"}) {
    Config c;
    EXPECT_FALSE(parseConfig(bad, c, error)) << bad;
  }
}

TEST(HostsimProcedures, CallTexts) {
  struct Case {
    const char* text;
    const char* library;
    const char* name;
    std::vector<std::string> arguments;  // "?" for a marker
  };
  // Unquoted names are folded to upper case, quoted ones keep their case and blanks, and both the
  // slash and the period separate the library. A comma inside quotes or parentheses doesn't end an
  // argument, so F(3, 4) stays whole, and a closing semicolon is dropped.
  const Case cases[] = {
      {"CALL P", "", "P", {}},
      {"call mylib.p_1(?, ?, ?)", "MYLIB", "P_1", {"?", "?", "?"}},
      {"CALL SYSORV/SQLSTATISTICS(NULL,?,?,?,0,'')", "SYSORV", "SQLSTATISTICS", {"NULL", "?", "?", "?", "0", "''"}},
      {"CALL \"Lib\".\"My P\"()", "Lib", "My P", {}},
      {"CALL P(1 + 2, 'a,b', F(3, 4));", "", "P", {"1 + 2", "'a,b'", "F(3, 4)"}},
  };
  for (const Case& c : cases) {
    CallText call;
    std::string token;
    ASSERT_TRUE(parseCallText(c.text, call, token)) << c.text << " at " << token;
    EXPECT_EQ(call.library, c.library) << c.text;
    EXPECT_EQ(call.name, c.name) << c.text;
    std::vector<std::string> args;
    // A marker is told by its flag, not by its text, and is turned into "?" here so that one list
    // of strings can hold both kinds.
    for (const CallArgument& a : call.arguments) args.push_back(a.marker ? "?" : a.text);
    EXPECT_EQ(args, c.arguments) << c.text;
  }
  // A refusal names the token where reading stopped. A marker is accepted only as a whole
  // argument, so the one inside CAST is refused at the question mark, and a text that ends too
  // soon gives the end-of-statement word.
  for (auto [text, token] : {std::pair<const char*, const char*>{"CALL P(?, CAST(? AS INTEGER))", "?"},
                             {"CALL P(,1)", ","}, {"CALL P(1", "<END-OF-STATEMENT>"}, {"CALL P(1) X", "X"},
                             {"CALL", "<END-OF-STATEMENT>"}, {"CALL L.", "<END-OF-STATEMENT>"}}) {
    CallText call;
    std::string got;
    EXPECT_FALSE(parseCallText(text, call, got)) << text;
    EXPECT_EQ(got, token) << text;
  }
}

TEST(HostsimPackages, DescriptorAreaInBothForms) {
  HostField id = field("INTEGER", "ID");
  id.nullable = false;
  HostField amt = field("DECIMAL(11,2)", "AMT");
  HostField name = field("VARGRAPHIC(40) CCSID 13488", "NAME");
  HostField lob = field("BLOB(5M)", "B");
  applyLocator(lob, 32768);  // described as the LOB it stands for
  lob.direction = 0xF1;
  // The flags after the fields ask for the doubled form and for directions. With directions
  // wanted, id shows F0 at offset 32 although none was set on it.
  Bytes single = buildDescriptorArea({id, amt, name, lob}, false, true, 37);
  ASSERT_EQ(single.size(), 16u + 4 * 80);
  // The length is 16 + 4 * 80 = 336 = 0x150. The two counts are the entries present and the fields
  // described, and they part only in the doubled form.
  EXPECT_EQ(Bytes(single.begin(), single.begin() + 16), hexBytes("E2D8D3C4C1404040 00000150 0004 0004"));
  auto entry = [&](const Bytes& b, size_t i) { return Bytes(b.begin() + 16 + 80 * i, b.begin() + 16 + 80 * (i + 1)); };
  Bytes e0 = entry(single, 0);
  EXPECT_EQ(Bytes(e0.begin(), e0.begin() + 4), hexBytes("01F0 0004"));
  EXPECT_EQ(Bytes(e0.begin() + 48, e0.begin() + 56), hexBytes("0002 C9C4 40404040"));
  EXPECT_EQ(e0[32], 0xF0);
  Bytes e1 = entry(single, 1);
  EXPECT_EQ(Bytes(e1.begin(), e1.begin() + 4), hexBytes("01E5 0B02"));  // precision 11, scale 2
  Bytes e2 = entry(single, 2);
  // The length is given in characters without the prefix, 40 = 0x28, where the field takes 82
  // bytes in a row.
  EXPECT_EQ(Bytes(e2.begin(), e2.begin() + 4), hexBytes("01D1 0028"));  // 40 characters
  EXPECT_EQ(Bytes(e2.begin() + 18, e2.begin() + 20), hexBytes("34B0"));
  Bytes e3 = entry(single, 3);
  // 0195 is 405, the nullable BLOB, and not the locator's own type. The length 5M doesn't fit 16
  // bits and is held at FFFF.
  EXPECT_EQ(Bytes(e3.begin(), e3.begin() + 4), hexBytes("0195 FFFF"));  // the 16-bit length can say no more
  EXPECT_EQ(e3[32], 0xF1);

  // The doubled form has a second entry for each field, placed after all the first ones: two
  // fields give entries 0 and 1 and their twins 2 and 3. Only the twin of the LOB is filled, with
  // the true length 0x500000 = 5242880 that its first entry can't hold.
  Bytes doubled = buildDescriptorArea({id, lob}, true, false, 37);
  ASSERT_EQ(doubled.size(), 16u + 4 * 80);
  EXPECT_EQ(Bytes(doubled.begin(), doubled.begin() + 16), hexBytes("E2D8D3C4C140F240 00000150 0004 0002"));
  EXPECT_EQ(entry(doubled, 2), Bytes(80, 0));
  Bytes twin = entry(doubled, 3);
  EXPECT_EQ(Bytes(twin.begin(), twin.begin() + 4), hexBytes("00500000"));
  EXPECT_EQ(entry(doubled, 1)[32], 0);  // data formats carry no direction
  EXPECT_EQ(buildDescriptorArea({}, false, false, 37), hexBytes("E2D8D3C4C1404040 00000010 0000 0000"));
}

TEST(HostsimPackages, InformationItemAndStore) {
  PackageStore store;
  EXPECT_TRUE(store.create("QGPL", "PKG"));
  EXPECT_FALSE(store.create("QGPL", "PKG"));
  PackageEntry first;
  first.textCcsid = 13488;
  first.text = hexBytes("0053 0031");  // "S1" in UTF-16BE
  first.textUtf8 = "S1";
  first.dataArea = hexBytes("AA");
  first.markerArea = hexBytes("BBBB");
  bool added = false;
  // The name returned is the statement's key in the package. Adding the same statement again gives
  // the same name back with added false, so a repeated prepare doesn't make the package grow.
  EXPECT_EQ(store.add("QGPL", "PKG", first, added), "QZPKG0000000000001");
  EXPECT_TRUE(added);
  EXPECT_EQ(store.add("QGPL", "PKG", first, added), "QZPKG0000000000001");
  EXPECT_FALSE(added);
  PackageEntry second = first;
  // The bytes E2F2 are "S2" in CCSID 37, and they come out of the item below as 0053 0032, because
  // one package keeps all its texts in a single CCSID.
  second.textCcsid = 37;  // another CCSID: converted to the package's
  second.text = hexBytes("E2F2");
  second.textUtf8 = "S2";
  second.dataArea.clear();
  EXPECT_EQ(store.add("QGPL", "PKG", second, added), "QZPKG0000000000002");
  // An unknown package gives an empty name instead of being created on the way.
  EXPECT_EQ(store.add("QGPL", "NONE", second, added), "");
  ASSERT_TRUE(store.entry("QGPL", "PKG", "QZPKG0000000000002").has_value());

  Bytes item = buildPackageInformation(*store.snapshot("QGPL", "PKG"), 37);
  size_t head = 48 + 2 * 64;
  // The head is 48 + 128 = 176 bytes with two entries, and behind it lie 7 bytes for the first and
  // 6 for the second, which has no data format. The total 189 is the 0xBD at the item's start.
  ASSERT_EQ(item.size(), head + (1 + 4 + 2) + (0 + 4 + 2));
  EXPECT_EQ(Bytes(item.begin(), item.begin() + 12), hexBytes("000000BD 380B 00000000 34B0"));
  EXPECT_EQ(be16(&item[30]), 2);
  Bytes name1 = hexBytes("D8E9D7D2C7 F0F0F0F0F0F0F0F0F0F0F0F0 F1");
  EXPECT_EQ(Bytes(item.begin() + 48 + 3, item.begin() + 48 + 21), name1);
  // Offsets count from the item start: the data format, the text, the
  // marker format of each entry in turn.
  EXPECT_EQ(Bytes(item.begin() + 48 + 40, item.begin() + 48 + 64),
            hexBytes("000000B0 00000001 000000B1 00000004 000000B5 00000002"));
  // An empty part still gets an offset, the place where it would stand. The second data format
  // therefore shares 0xB7 with the text after it, and its length of 0 is what tells them apart.
  EXPECT_EQ(Bytes(item.begin() + 112 + 40, item.begin() + 112 + 64),
            hexBytes("000000B7 00000000 000000B7 00000004 000000BB 00000002"));
  EXPECT_EQ(Bytes(item.begin() + 0xB7, item.begin() + 0xBB), hexBytes("0053 0032"));
  Package empty;
  EXPECT_EQ(buildPackageInformation(empty, 37).size(), 48u);
}

}  // namespace
}  // namespace hostsim
