/*
 * Holds HprMapStreamReader to the whole-document read done by hprMapFactsOfDocument: for the same
 * bytes both must refuse, or both must give equal HprMapFacts. parsedFacts and streamedFacts turn
 * a refusal, an HprFormatError, into an empty optional, and expectSameAsParser compares the two
 * for several piece sizes. The tests feed it a document changed in one place at a time and then a
 * table of markup oddities. The last two tests also demand definite answers, on broken UTF-8 and
 * on the shared files. A streamed read is a new reader, add calls in text order, then one finish.
 */
#include "features/hpr/infrastructure/parsing/hpr_map_stream.h"

#include "features/hpr/hpr_test_documents.h"
#include "features/hpr/infrastructure/parsing/hpr_xml_parser.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

namespace vedurix {
namespace {

// The facts as the whole-document read gives them; none where it fails.
std::optional<HprMapFacts> parsedFacts(const QByteArray &text) {
    try {
        return hprMapFactsOfDocument(text);
    } catch (const HprFormatError &) {
        // Only a format error counts as a refusal. Another exception passes through and fails the
        // test, so a crash of that kind can't pass for agreement.
        return std::nullopt;
    }
}

// Cuts text into pieces of the given size, the last one shorter where the size does not divide
// evenly: 10 bytes in pieces of 4 arrive as 4, 4 and 2. piece must be above zero or the loop never
// advances. Empty text leads to no add call at all, only to finish, which may itself refuse.
std::optional<HprMapFacts> streamedFacts(const QByteArray &text, qsizetype piece) {
    try {
        HprMapStreamReader reader;
        for (qsizetype at = 0; at < text.size(); at += piece)
            reader.add(text.constData() + at, std::min(piece, text.size() - at));
        return reader.finish();
    } catch (const HprFormatError &) {
        return std::nullopt;
    }
}

// The streaming reader takes and refuses what the whole-document parser
// takes and refuses, with the same facts, whatever the pieces it is given.
void expectSameAsParser(const QByteArray &text, const std::string &what) {
    const std::optional<HprMapFacts> expected = parsedFacts(text);
    // One byte at a time puts a piece boundary inside every tag, entity and multi-byte character.
    // The size of the text plus one hands everything over in a single call, and stays above zero
    // for empty text too.
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4096), text.size() + 1}) {
        const std::optional<HprMapFacts> streamed = streamedFacts(text, piece);
        EXPECT_EQ(streamed.has_value(), expected.has_value())
            << what << " in pieces of " << piece
            << (expected ? ": refused, the parser takes it" : ": taken, the parser refuses it") << "\n"
            << text.left(3000).toStdString();
        // Where the two disagree the check above has already failed, and one of the optionals is
        // empty and must not be dereferenced.
        if (expected && streamed) {
            EXPECT_TRUE(*streamed == *expected) << what << " in pieces of " << piece;
        }
    }
}

// Every element of text in turn: its start, and its end (after the end tag).
QList<QPair<qsizetype, qsizetype>> elementsOf(const QByteArray &text) {
    // Keeps a stack of the start offsets of elements still open; an end tag closes the innermost
    // one. Inner elements are therefore listed before the ones around them: "<a><b/></a>" gives
    // {3, 7} and then {0, 11}. It is a plain scan for angle brackets, so text must be well-formed
    // and free of brackets inside comments, CDATA and attribute values.
    QList<QPair<qsizetype, qsizetype>> found;
    QList<qsizetype> open;
    for (qsizetype at = text.indexOf('<'); at >= 0; at = text.indexOf('<', at + 1)) {
        const char next = at + 1 < text.size() ? text[at + 1] : 0;
        if (next == '?' || next == '!')
            continue;
        const qsizetype close = text.indexOf('>', at);
        if (next == '/') {
            if (!open.isEmpty())
                found.append({open.takeLast(), close + 1});
        } else if (text[close - 1] == '/') {
            found.append({at, close + 1});
        } else {
            open.append(at);
        }
    }
    return found;
}

TEST(HprMapStream, EveryElementLeftOutOrEveryValueChangedReadsAsTheParserReadsIt) {
    test::HprDocument document;
    document.stems = test::stemsXml({5, 3, 4}) +
                     test::stemXml(9, test::basePosition("63.5", "17.25", "South", "West") +
                                          test::basePosition("1", "2", "North", "East", "Crane tip position"));
    const QByteArray text = document.text().toUtf8();
    expectSameAsParser(text, "the whole document");

    for (const auto &[start, end] : elementsOf(text)) {
        // Each round starts from a fresh copy, because the offsets belong to the unchanged text.
        // Removing an element takes its children along, up to the root, which leaves a document
        // without any element.
        QByteArray without = text;
        without.remove(start, end - start);
        expectSameAsParser(without, "without " + text.mid(start, std::min<qsizetype>(end - start, 60)).toStdString());
    }
    // Each value's text in turn: not a number, blank, a number with blanks.
    const QRegularExpression value(QStringLiteral(">([^<>]*)</"));
    // The pattern takes whatever stands directly before an end tag. Besides the values of leaf
    // elements it finds the blanks between a child's end tag and its parent's, so stray text
    // between elements is tried as well.
    for (auto match = value.globalMatch(QString::fromUtf8(text)); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        for (const char *replacement : {"x", "", "  ", " 17 ", "2024-01-02"}) {
            // The match offsets count UTF-16 units of the QString, not bytes of text, so the
            // change is made on the string and encoded afterwards.
            QString changed = QString::fromUtf8(text);
            changed.replace(found.capturedStart(1), found.capturedLength(1), QString::fromLatin1(replacement));
            expectSameAsParser(changed.toUtf8(),
                               "value " + found.captured(1).toStdString() + " as \"" + replacement + "\"");
        }
    }
    // Each attribute in turn: left out, or with another value. Not those of
    // the XML declaration, which the whole-document parser does not check.
    const QRegularExpression attribute(QStringLiteral(R"re( ([A-Za-z:]+)="([^"]*)")re"));
    // Starting at the end of the declaration skips its attributes. indexOf counts bytes here while
    // the match counts characters; the two agree as long as everything before that point is ASCII.
    // The colon in the name part lets prefixed names match, and namespace declarations are varied
    // like other attributes.
    for (auto match = attribute.globalMatch(QString::fromUtf8(text), text.indexOf("?>")); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        QString without = QString::fromUtf8(text);
        // The whole match includes the blank before the name, so the tag stays well-formed without
        // the attribute.
        without.remove(found.capturedStart(), found.capturedLength());
        expectSameAsParser(without.toUtf8(), "without the attribute " + found.captured(1).toStdString());
        QString changed = QString::fromUtf8(text);
        changed.replace(found.capturedStart(2), found.capturedLength(2), QStringLiteral("x"));
        expectSameAsParser(changed.toUtf8(), "the attribute " + found.captured(1).toStdString() + " as x");
    }
}

TEST(HprMapStream, TheParsersWaysWithNamesTextsAndMarkupHoldToo) {
    const auto withStem = [](const QString &stem) {
        test::HprDocument document;
        document.stems = stem;
        return document.text();
    };
    const QString plain = withStem(test::stemXml(7));
    // Each case copies plain first, since replace works in place. A replace that finds nothing
    // leaves the copy as it was, so the search strings must follow exactly what HprDocument
    // writes.
    const struct {
        const char *what;
        QString text;
    } cases[] = {
        {"a stem number with blanks and a comment",
         QString(plain).replace("<StemNumber>7</StemNumber>", "<StemNumber> 7 <!-- x --></StemNumber>")},
        {"a stem number split by an element",
         QString(plain).replace("<StemNumber>7</StemNumber>", "<StemNumber>1<b>7</b></StemNumber>")},
        {"a stem number in CDATA",
         QString(plain).replace("<StemNumber>7</StemNumber>", "<StemNumber><![CDATA[27]]></StemNumber>")},
        {"an object name of blanks only",
         QString(plain).replace("<ObjectName>Demo Skogeier</ObjectName>", "<ObjectName>   </ObjectName>")},
        {"an object name with blanks beside an element",
         QString(plain).replace("<ObjectName>Demo Skogeier</ObjectName>",
                                "<ObjectName> <i>Demo</i> Skog </ObjectName>")},
        {"an object name with entities", QString(plain).replace("Demo Skogeier", "A &amp; B &#229; &lt;")},
        {"an object name with a blank CDATA", QString(plain).replace("Demo Skogeier", "<![CDATA[ ]]>")},
        {"a second, broken header", QString(plain).replace("</HarvestedProductionHeader>",
                                                           "</HarvestedProductionHeader><HarvestedProductionHeader/>")},
        {"a second, broken machine", QString(plain).replace("</Machine>", "</Machine><Machine/>")},
        {"a second stem number that is no number",
         QString(plain).replace("<StemNumber>7</StemNumber>", "<StemNumber>7</StemNumber><StemNumber>x</StemNumber>")},
        {"a second latitude that is no number",
         QString(plain).replace("</Latitude>", "</Latitude><Latitude>x</Latitude>")},
        {"a stem inside a stem", QString(plain).replace("</StemKey>", "</StemKey><Stem/>")},
        {"prefixed elements", QString(plain).replace("Machine", "x:Machine").replace("xmlns=", "xmlns:x=")},
        {"an encoding the text is not in",
         QString(plain).replace("encoding=\"utf-8\"", "encoding=\"ISO-8859-1\"").replace("Demo", "Åsen")},
        {"a document type", QString(plain).replace("<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                                                   "<?xml version=\"1.0\"?><!DOCTYPE x [<!ELEMENT x ANY>]>")},
        {"carriage returns", QString(plain).replace("\n", "\r\n").replace("Demo Skogeier", "Demo\r\nSkogeier")},
        {"a truncated document", plain.left(plain.size() - 20)},
        {"no element at all", QStringLiteral("<?xml version=\"1.0\"?>\n")},
        {"no stem", withStem(QString())},
        {"stems 7, 5, 6 and 5 again",
         withStem(test::stemsXml({7, 5, 6}) + test::stemXml(5, test::basePosition("64", "18")))},
    };
    // The bytes are UTF-8 for each case, also for the one that declares ISO-8859-1; that is how
    // its declaration and its text come to disagree.
    for (const auto &c : cases)
        expectSameAsParser(c.text.toUtf8(), c.what);
}

TEST(HprMapStream, RefusesTextThatIsNotStrictUtf8WhereverThePiecesEnd) {
    test::HprDocument document;
    // The name now holds characters of four, two and three bytes, which pieces of one byte split.
    // These must still be accepted, or the refusals below would prove nothing.
    const QByteArray valid = document.text().replace("Demo Skogeier", "Demo \U0001F332 å €").toUtf8();
    EXPECT_TRUE(streamedFacts(valid, 1).has_value());
    EXPECT_TRUE(streamedFacts(valid, 5).has_value());
    EXPECT_TRUE(parsedFacts(valid).has_value());
    for (const QByteArray &bad : {QByteArray("\xC0\xAF"), QByteArray("\xED\xA0\x80"), QByteArray("\xF4\x90\x80\x80"),
                                  QByteArray("\xE2\x82"), QByteArray("\xFF")}) {
        // The bad bytes go in after "Demo", with valid text on both sides. A sequence that breaks
        // off too early is thus followed by a blank, not by the end of the input.
        QByteArray text = valid;
        text.replace("Demo", "Demo" + bad);
        for (const qsizetype piece : {qsizetype(1), qsizetype(3), text.size()})
            EXPECT_FALSE(streamedFacts(text, piece).has_value()) << bad.toHex().toStdString() << " in " << piece;
        EXPECT_FALSE(parsedFacts(text).has_value()) << bad.toHex().toStdString() << " read whole";
    }
}

TEST(HprMapStream, TheSharedRealFilesReadAsTheParserReadsThem) {
    const QDir shared(QStringLiteral(VEDURIX_SHARED_DATA_DIR "/hpr"));
    const QStringList names = shared.entryList({QStringLiteral("*.hpr")}, QDir::Files);
    if (names.isEmpty())
        GTEST_SKIP() << "shared HPR files are not available";
    for (const QString &name : names) {
        QFile file(shared.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        const std::optional<HprMapFacts> expected = parsedFacts(text);
        // Agreement alone is not enough here: two refusals or two empty results would also be
        // equal. The file must be read and yield at least one position.
        ASSERT_TRUE(expected.has_value()) << name.toStdString();
        EXPECT_GT(expected->positions.size(), 0u);
        // The sizes are 4093 and 262144 bytes; a file shorter than the second arrives in one
        // piece.
        for (const qsizetype piece : {qsizetype(4093), qsizetype(1) << 18}) {
            const std::optional<HprMapFacts> streamed = streamedFacts(text, piece);
            ASSERT_TRUE(streamed.has_value()) << name.toStdString();
            EXPECT_TRUE(*streamed == *expected) << name.toStdString();
        }
    }
}

} // namespace
} // namespace vedurix
