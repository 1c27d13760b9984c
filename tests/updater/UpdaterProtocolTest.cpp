/*
 * Tests for the updater's wire protocol and input checks. They cover splitting a received chunk
 * into a command and a payload, round trips of command raw values and message encoding, port
 * parsing, version-name acceptance, and package SHA-256 comparison. Each test is table-driven and
 * reports the case's name or input when it fails. The log-wording test reads log lines through
 * LogRecorder from the support header.
 */
#include "TempDir.h"
#include "UpdaterTestSupport.h"
#include "common/Sha256.h"
#include "tools/updater/HVChecksumValidator.h"
#include "tools/updater/HVUpdaterCommandLine.h"
#include "tools/updater/HVUpdaterUtils.h"
#include "tools/updater/protocol/HVCommandExtractor.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using testing::LogRecorder;

// One table row; an absent `bytes` stands for a receive with no data at all, kept apart from an
// empty chunk.
struct ExtractCase {
    const char* name;
    std::optional<QByteArray> bytes;
    HVUpdaterCommandType command;
    QString payload;
};

TEST(HVCommandExtractor, ParsesOneChunkAsOneMessage) {
    // The download row expects this whole text back as its payload, so the extractor must not
    // split on the separator between the three fields.
    const QString threeFields = QStringLiteral("1.0\u00A4https://h/p.pkg\u00A4abc");
    // Traced rules: "error|a|b" splits on each bar, the first piece is the command and the last is
    // the payload ("b"), so middle pieces are dropped. A text without a bar is both command and
    // payload. Wrong case, an unknown word, a leading blank or bytes that are not valid UTF-8 give
    // unknown with an empty payload, while the literal "unknown" keeps its payload.
    const ExtractCase cases[] = {
        {"greeting", QByteArray("welcome|"), HVUpdaterCommandType::welcome, ""},
        {"no bar: the whole text is the payload", QByteArray("welcome"), HVUpdaterCommandType::welcome,
         "welcome"},
        {"payload is the last piece", QByteArray("error|a|b"), HVUpdaterCommandType::error, "b"},
        {"two messages in one receive", QByteArray("welcome|download|x"), HVUpdaterCommandType::welcome, "x"},
        {"download keeps its three fields", ("download|" + threeFields).toUtf8(),
         HVUpdaterCommandType::download, threeFields},
        {"free-text error payload", QByteArray("error|Ünïcode text"), HVUpdaterCommandType::error,
         QStringLiteral("Ünïcode text")},
        {"unknown is a raw value too", QByteArray("unknown|x"), HVUpdaterCommandType::unknown, "x"},
        {"capitals are no command", QByteArray("WELCOME|"), HVUpdaterCommandType::unknown, ""},
        {"unknown word", QByteArray("bogus|payload"), HVUpdaterCommandType::unknown, ""},
        {"leading blank", QByteArray(" welcome|"), HVUpdaterCommandType::unknown, ""},
        {"not UTF-8", QByteArray("welcome|\xff\xfe"), HVUpdaterCommandType::unknown, ""},
        {"overlong encoding", QByteArray("error|\xc0\xaf"), HVUpdaterCommandType::unknown, ""},
        {"empty chunk", QByteArray(), HVUpdaterCommandType::unknown, ""},
        {"no data", std::nullopt, HVUpdaterCommandType::unknown, ""},
    };
    for (const auto& c : cases) {
        // A fresh extractor per row, so nothing carries over between cases.
        HVCommandExtractor extractor(c.bytes);
        EXPECT_EQ(extractor.command(), c.command) << c.name;
        EXPECT_EQ(extractor.payload(), c.payload) << c.name;
    }
}

// A wrong-case command is logged under its lower-cased form ("welcome"), while a word with no
// match at all is logged as nil.
TEST(HVCommandExtractor, LogsTheLowerCaseLookupOfAWrongCaseCommand) {
    LogRecorder log;
    HVCommandExtractor upper(QByteArray("WELCOME|"));
    HVCommandExtractor other(QByteArray("nothing|"));
    EXPECT_TRUE(log.contains("A problem with command = welcome"));
    EXPECT_TRUE(log.contains("A problem with command = nil"));
}

TEST(HVUpdaterCommandType, RawValuesMatchWholeTextWithCase) {
    for (auto command : {HVUpdaterCommandType::welcome, HVUpdaterCommandType::download,
                         HVUpdaterCommandType::updateCanBeInstalled, HVUpdaterCommandType::installUpdate,
                         HVUpdaterCommandType::installLaunched, HVUpdaterCommandType::error,
                         HVUpdaterCommandType::unknown}) {
        // Every enumerator must survive a trip through its raw text.
        EXPECT_EQ(commandFromRawValue(rawValue(command)), command);
    }
    // Matching is exact: no trimming, no case folding, and a framed message with its bar is not a
    // command.
    for (const char* text : {"Download", "download ", "", "welcome|", "installupdate"}) {
        EXPECT_FALSE(commandFromRawValue(text).has_value()) << text;
    }
    // The bar is written even without a payload, and a payload goes out as UTF-8 bytes.
    EXPECT_EQ(encodeUpdaterMessage(HVUpdaterCommandType::welcome, std::nullopt), QByteArray("welcome|"));
    EXPECT_EQ(encodeUpdaterMessage(HVUpdaterCommandType::error, QStringLiteral("é")),
              QByteArray("error|\xc3\xa9"));
}

TEST(HVUpdaterCommandLine, PortIsDecimalOneTo65535) {
    // Accepted means decimal digits, at most one leading plus, leading zeros allowed ("00080" is
    // 80), and a value from 1 to 65535. Zero, larger values, a minus, doubled signs, trailing
    // blanks and exponents all give no port.
    const std::pair<const char*, std::optional<quint16>> cases[] = {
        {"8083", 8083}, {"+8083", 8083}, {"1", 1},       {"65535", 65535}, {"00080", 80},
        {"0", {}},      {"65536", {}},   {"123456", {}}, {"abc", {}},      {"", {}},
        {"+", {}},      {"-1", {}},      {"80 ", {}},    {"++80", {}},     {"8e3", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseUpdaterPort(text), expected) << '"' << text << '"';
    }
}

TEST(HVUpdaterUtils, VersionNamesOnlyPlainFileNameCharacters) {
    for (const char* good : {"1.0", "2.3.0-beta_1", "A", "1.10.0"}) {
        EXPECT_TRUE(HVUpdaterUtils::isAcceptableVersion(QString::fromUtf8(good))) << good;
    }
    // One character past the limit; the 64-character check at the end of the test shows 64 is
    // still accepted.
    const QString tooLong(65, u'1');
    // Rejected are path separators, "..", whitespace or newlines, shell characters and non-ASCII
    // letters.
    for (const QString& bad :
         {QStringLiteral("../evil"), QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral("1..0"),
          QStringLiteral(""), QStringLiteral("1.0 "), QStringLiteral("1.0;rm"), QStringLiteral("$(id)"),
          QStringLiteral("1.0\n"), QStringLiteral("ü"), tooLong}) {
        EXPECT_FALSE(HVUpdaterUtils::isAcceptableVersion(bad)) << bad.toStdString();
    }
    EXPECT_TRUE(HVUpdaterUtils::isAcceptableVersion(QString(64, u'1')));
}

TEST(HVChecksumValidator, MatchesOnlyTheExactLowerCaseDigest) {
    TempDir dir;
    const auto file = dir.path / "package.pkg";
    const std::string content(3 * 1024 * 1024 + 17, 'x'); // spans several reads
    testing::writeFile(file, content);
    const std::string digest = Sha256::hex(content);
    std::string upper = digest;
    // An upper-case copy of the real digest shows that the comparison is case-sensitive.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);

    EXPECT_TRUE(HVChecksumValidator(file, digest).isValid());
    // Each wrong expectation fails, yet calculatedChecksum still reports the real digest, so the
    // file is hashed whatever value was expected.
    for (const std::string& wrong : {upper, std::string("-1"), std::string(), std::string(64, '0')}) {
        HVChecksumValidator validator(file, wrong);
        EXPECT_FALSE(validator.isValid()) << wrong;
        EXPECT_EQ(validator.calculatedChecksum(), digest);
    }
    // A missing file is invalid and yields no checksum at all, rather than the digest of nothing.
    HVChecksumValidator missing(dir.path / "absent.pkg", digest);
    EXPECT_FALSE(missing.isValid());
    EXPECT_FALSE(missing.calculatedChecksum().has_value());
}

} // namespace
} // namespace hv
