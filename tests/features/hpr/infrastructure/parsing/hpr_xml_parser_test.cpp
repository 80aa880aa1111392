/*
 * Tests the way from HPR text to records. HprDocument supplies a valid text whose parts a test can
 * swap, and HprXmlParser takes it in its constructor, which already throws HprFormatError for text
 * that is not well-formed. Missing or unreadable elements come to light later, when parseHpr or
 * one of the getters needs them. sortStems reorders the stems the parser holds, so the answers
 * about first and last stem, and the list from parseHpr, depend on whether it ran before.
 * HprDateTime is tested directly as well, and the last group reads shared files, skipping those it
 * can't open.
 */
#include "features/hpr/infrastructure/parsing/hpr_xml_parser.h"

#include "../../hpr_test_documents.h"

#include <QDir>
#include <QFile>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace vedurix {
namespace {
using test::HprDocument;
using test::stemsXml;
using test::stemXml;

// Keeps the order of the parsed list, so a comparison with it checks the order of the stems too.
QList<std::int64_t> stemNumbers(const HarvestedProduction &production) {
    QList<std::int64_t> numbers;
    for (const Stem &stem : production.machine.stems)
        numbers.append(stem.stemNumber);
    return numbers;
}

TEST(HprXmlParser, readsEveryRecordOfADocument) {
    HprXmlParser parser(HprDocument{}.text());
    const HarvestedProduction hpr = parser.parseHpr();

    EXPECT_EQ(hpr.areaUnit, "ha");
    EXPECT_EQ(hpr.messageType, "hpr");
    // A date without a zone is kept as local time, whereas the creation date below carries its
    // zone and is held in UTC, down to the microsecond.
    EXPECT_EQ(hpr.versionDate, HprDateTime::local(2014, 2, 6));
    EXPECT_EQ(hpr.harvestedProductionHeader.senderApplication, "MaxiXT 1.16");
    EXPECT_EQ(hpr.harvestedProductionHeader.creationDate, HprDateTime::utc(2024, 4, 24, 15, 57, 21, 286001));
    EXPECT_EQ(hpr.harvestedProductionHeader.countryCode, 578);

    const Machine &machine = hpr.machine;
    EXPECT_EQ(machine.machineCategory, "Harvester");
    EXPECT_EQ(machine.machineUserID, "");
    EXPECT_EQ(machine.baseModelYear, 2019);
    EXPECT_EQ(machine.machineBaseModel, "1070G");
    ASSERT_EQ(machine.speciesGroupDefinitions.size(), 1u);
    EXPECT_EQ(machine.speciesGroupDefinitions[0].speciesGroupModificationDate, HprDateTime::utc(1, 1, 1));
    ASSERT_EQ(machine.productDefinitions.size(), 2u);
    // The fatal form stops the test here if the optional is empty, before the next line
    // dereferences it. The size checks guard the indexing in the same way.
    ASSERT_TRUE(machine.productDefinitions[0].classifiedProductDefinition);
    EXPECT_EQ(machine.productDefinitions[0].classifiedProductDefinition->productName, QString::fromUtf8("Sagtømmer"));
    // A product without the classified part is still listed, with that part left empty.
    EXPECT_FALSE(machine.productDefinitions[1].classifiedProductDefinition);

    const ObjectDefinition &object = machine.objectDefinition;
    EXPECT_EQ(object.objectKey, 33);
    EXPECT_EQ(object.objectName, "Demo Skogeier");
    EXPECT_EQ(object.contractNumber, "2024300847");
    EXPECT_EQ(object.endDate, HprDateTime::utc(2024, 4, 24, 17, 50));
    // The single getter and the full parse must give the same record, and the getter must still
    // work after parseHpr.
    EXPECT_EQ(object, parser.getObjectDefinition());

    ASSERT_EQ(machine.stems.size(), 2u);
    const Stem &stem = machine.stems[0];
    EXPECT_EQ(stem.stemKey, 100001);
    EXPECT_EQ(stem.harvestDate, HprDateTime::utc(2024, 3, 15, 7, 43, 5, 347000));
    ASSERT_EQ(stem.stemCoordinates.size(), 1u);
    EXPECT_EQ(stem.stemCoordinates[0].receiverPosition, "Base machine position");
    EXPECT_DOUBLE_EQ(stem.stemCoordinates[0].latitude, 60.001);
    EXPECT_EQ(stem.stemCoordinates[0].longitudeCategory, "East");
    EXPECT_EQ(stem.stemCoordinates[0].altitude, 120);
    ASSERT_TRUE(stem.singleTreeProcessedStem);
    ASSERT_EQ(stem.singleTreeProcessedStem->logs.size(), 1u);
    const LogMeasurement &measurement = stem.singleTreeProcessedStem->logs[0].logMeasurement;
    EXPECT_EQ(measurement.logLength, 430);
    ASSERT_EQ(measurement.logDiameters.size(), 2u);
    // The extra parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(measurement.logDiameters[1], (LogDiameter{.logDiameterCategory = "Top ub", .logDiameter = 201}));

    // The text form lists the fields by name in a fixed order, so reordering or renaming the first
    // ones breaks this check.
    EXPECT_TRUE(stem.toString().startsWith("Stem(stemKey: 100001, objectKey: 33, "));
    EXPECT_TRUE(hpr.toString().contains("LogDiameter(logDiameterCategory: Top ub, logDiameter: 201)"));
}

// One change to a valid document, and whether the parse still succeeds.
struct DocumentCase {
    // Ends up in the test's name, so it must be unique among the cases and consist of letters,
    // digits and underscores only, as GoogleTest demands.
    const char *name;
    // Edits the valid document in place before its text is made.
    std::function<void(HprDocument &)> change;
    bool parses;
    // Looks at the parsed result; empty where success alone is the point. It is not run for a case
    // that must fail.
    std::function<void(const HarvestedProduction &)> check = {};
};

// GoogleTest finds this through the argument's namespace and uses it in messages; without it the
// struct would be shown as raw bytes.
void PrintTo(const DocumentCase &c, std::ostream *out) { *out << c.name; }

class HprDocumentCases : public testing::TestWithParam<DocumentCase> {};

TEST_P(HprDocumentCases, parsesOrFailsAsAWhole) {
    HprDocument document;
    GetParam().change(document);
    // This stands outside the EXPECT_THROW, so a case that must fail still has to be well-formed
    // XML: the constructor has to accept it and parseHpr has to refuse it.
    HprXmlParser parser(document.text());
    if (!GetParam().parses) {
        EXPECT_THROW(parser.parseHpr(), HprFormatError);
        return;
    }
    const HarvestedProduction hpr = parser.parseHpr();
    // Calling an empty std::function would throw.
    if (GetParam().check)
        GetParam().check(hpr);
}

// The reference points into hpr, so it lives no longer than that, and there must be at least one
// stem.
const Stem &firstStem(const HarvestedProduction &hpr) { return hpr.machine.stems[0]; }

// Replaces every occurrence in its own copy of the text. The check makes a case fail if from is
// not there, where a bare replace would go on to test the unchanged document.
QString replaced(QString text, const QString &from, const QString &to) {
    EXPECT_TRUE(text.contains(from)) << from.toStdString();
    return text.replace(from, to);
}

// Unreadable values are treated in three ways. A base model year in letters counts as missing, a
// bad altitude becomes 0, and a bad stem number, coordinate or date fails the whole parse. Stem
// numbers must be whole and fit 64 signed bits: "42.0" fails, and so does 9223372036854775808, one
// above the largest value. Clearing a member such as contractNumber removes the whole element,
// because the member holds the tags as well as the text.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, HprDocumentCases,
    testing::Values(
        DocumentCase{"optionalElementsMissing",
                     [](HprDocument &d) {
                         d.senderApplication.clear();
                         d.endDate.clear();
                         // The search text ends with the bracket and so matches both the start and
                         // the end tag, which keeps the renamed element well-formed.
                         // "UnclassifiedProductDefinition" is not touched, as its "c" is lower
                         // case.
                         d.definitions = replaced(d.definitions, "ClassifiedProductDefinition>", "Other>");
                         // An element under an unknown name is passed over, so renaming has the
                         // same effect as leaving it out.
                         d.stems = replaced(replaced(stemXml(1), "<HarvestDate>", "<Other>"), "</HarvestDate>",
                                            "</Other>")
                                       .replace("SingleTreeProcessedStem>", "SingleTreeFelledStem>");
                     },
                     true,
                     [](const HarvestedProduction &hpr) {
                         EXPECT_FALSE(hpr.harvestedProductionHeader.senderApplication);
                         EXPECT_FALSE(hpr.machine.objectDefinition.endDate);
                         EXPECT_FALSE(hpr.machine.productDefinitions[0].classifiedProductDefinition);
                         EXPECT_FALSE(firstStem(hpr).harvestDate);
                         EXPECT_FALSE(firstStem(hpr).singleTreeProcessedStem);
                     }},
        // Common control systems leave these out of valid files.
        DocumentCase{"contractNumberAndModificationDatesMissing",
                     [](HprDocument &d) {
                         d.contractNumber.clear();
                         d.objectModificationDate.clear();
                         d.rootAttributes.replace(R"(versionDate="2014-02-06")", "");
                     },
                     true,
                     [](const HarvestedProduction &hpr) {
                         EXPECT_FALSE(hpr.versionDate);
                         EXPECT_FALSE(hpr.machine.objectDefinition.contractNumber);
                         EXPECT_FALSE(hpr.machine.objectDefinition.objectModificationDate);
                     }},
        DocumentCase{"objectModificationDateUnreadable",
                     [](HprDocument &d) {
                         // Optional means that the element may be absent, not that it may be
                         // wrong: "soon" fails the parse, just as 30 February does for versionDate
                         // in the next case.
                         d.objectModificationDate = "<ObjectModificationDate>soon</ObjectModificationDate>";
                     },
                     false},
        DocumentCase{"versionDateUnreadable",
                     [](HprDocument &d) { d.rootAttributes.replace("2014-02-06", "2014-02-30"); }, false},
        DocumentCase{"noStems", [](HprDocument &d) { d.stems.clear(); }, true,
                     [](const HarvestedProduction &hpr) { EXPECT_TRUE(hpr.machine.stems.empty()); }},
        DocumentCase{"altitudeWithFraction",
                     [](HprDocument &d) { d.stems.replace("<Altitude>120<", "<Altitude>12.9<"); }, true,
                     [](const HarvestedProduction &hpr) { EXPECT_EQ(firstStem(hpr).stemCoordinates[0].altitude, 12); }},
        DocumentCase{"altitudeSmallNegative",
                     [](HprDocument &d) { d.stems.replace("<Altitude>120<", "<Altitude>-0.5<"); }, true,
                     [](const HarvestedProduction &hpr) { EXPECT_EQ(firstStem(hpr).stemCoordinates[0].altitude, 0); }},
        DocumentCase{"altitudeNegative",
                     [](HprDocument &d) { d.stems.replace("<Altitude>120<", "<Altitude> -3.7e1 <"); }, true,
                     [](const HarvestedProduction &hpr) {
                         // Blanks around the number and an exponent are accepted, so " -3.7e1 " is
                         // -37. Fractions are cut toward zero: 12.9 gives 12, and -0.5 gives 0
                         // where rounding down would give -1. Letters and 1e300, which is too
                         // large, give 0, yet an absent altitude fails.
                         EXPECT_EQ(firstStem(hpr).stemCoordinates[0].altitude, -37);
                     }},
        DocumentCase{"altitudeLetters",
                     [](HprDocument &d) { d.stems.replace("<Altitude>120<", "<Altitude>high<"); }, true,
                     [](const HarvestedProduction &hpr) { EXPECT_EQ(firstStem(hpr).stemCoordinates[0].altitude, 0); }},
        DocumentCase{"altitudeTooLarge",
                     [](HprDocument &d) { d.stems.replace("<Altitude>120<", "<Altitude>1e300<"); }, true,
                     [](const HarvestedProduction &hpr) { EXPECT_EQ(firstStem(hpr).stemCoordinates[0].altitude, 0); }},
        DocumentCase{"altitudeMissing",
                     [](HprDocument &d) { d.stems.replace("<Altitude>120</Altitude>", ""); }, false},
        DocumentCase{"baseModelYearLetters",
                     [](HprDocument &d) { d.baseModel.replace("2019", "MMXIX"); }, true,
                     [](const HarvestedProduction &hpr) { EXPECT_FALSE(hpr.machine.baseModelYear); }},
        DocumentCase{"baseModelYearMissing",
                     [](HprDocument &d) { d.baseModel = "<MachineBaseModel>911</MachineBaseModel>"; }, true,
                     [](const HarvestedProduction &hpr) { EXPECT_FALSE(hpr.machine.baseModelYear); }},
        DocumentCase{"machineBaseModelMissing", [](HprDocument &d) { d.baseModel.clear(); }, false},
        DocumentCase{"stemNumberWithBlanks",
                     [](HprDocument &d) { d.stems = replaced(stemXml(42), ">42<", ">\n  42\t<"); }, true,
                     [](const HarvestedProduction &hpr) { EXPECT_EQ(firstStem(hpr).stemNumber, 42); }},
        DocumentCase{"stemNumberNotAnInteger",
                     [](HprDocument &d) { d.stems = replaced(stemXml(42), ">42<", ">42.0<"); }, false},
        DocumentCase{"stemNumberTooLarge",
                     [](HprDocument &d) { d.stems = replaced(stemXml(42), ">42<", ">9223372036854775808<"); }, false},
        DocumentCase{"creationDateWithBlanks",
                     [](HprDocument &d) { d.creationDate = " 2023-05-04T10:00:00Z"; }, false},
        DocumentCase{"latitudeWithComma",
                     [](HprDocument &d) { d.stems = test::stemXml(1, test::basePosition("60,5", "11.5")); }, false},
        DocumentCase{"latitudeHexadecimal",
                     [](HprDocument &d) { d.stems = test::stemXml(1, test::basePosition("0x3C", "11.5")); }, false},
        DocumentCase{"longitudeInfinite",
                     [](HprDocument &d) { d.stems = test::stemXml(1, test::basePosition("60", "inf")); }, false},
        DocumentCase{"latitudeCategoryMissing",
                     [](HprDocument &d) { d.stems.replace(R"( latitudeCategory="North")", ""); }, false},
        DocumentCase{"prefixedMachine",
                     [](HprDocument &d) {
                         // Binding the prefix makes the name valid under XML namespaces too, yet
                         // the parse fails: the machine is looked up by its name as written,
                         // prefix included. The root is not looked up by name, as the case
                         // anyRootName shows.
                         d.rootAttributes += R"( xmlns:x="urn:skogforsk:stanford2010")";
                         d.machineName = "x:Machine";
                     },
                     false},
        DocumentCase{"unclassifiedProductWithoutName",
                     [](HprDocument &d) { d.definitions.replace("<ProductName>Reject</ProductName>", ""); }, false},
        DocumentCase{"brokenLogInLastStem",
                     [](HprDocument &d) { d.stems += replaced(stemXml(3), "<LogLength>430</LogLength>", ""); },
                     false},
        DocumentCase{"anyRootName", [](HprDocument &d) { d.rootName = "x:Anything"; }, true},
        DocumentCase{"innerTextAcrossCdataCommentsAndChildren",
                     [](HprDocument &d) {
                         // The pieces of text are joined in document order: "A", then "<B>" from
                         // the CDATA, "C" and "&D" from the nested elements, and "E" from the
                         // character reference. Comments and processing instructions add nothing.
                         d.contractNumber =
                             "<ContractNumber>A<![CDATA[<B>]]><!-- no --><i>C<?pi no?><b>&amp;D</b></i>"
                             "&#x45;</ContractNumber>";
                     },
                     true,
                     [](const HarvestedProduction &hpr) {
                         EXPECT_EQ(hpr.machine.objectDefinition.contractNumber, "A<B>C&DE");
                     }},
        DocumentCase{"textKeptWithoutTrimming",
                     [](HprDocument &d) { d.contractNumber = "<ContractNumber>  12 </ContractNumber>"; }, true,
                     [](const HarvestedProduction &hpr) {
                         // Text values keep their blanks. Stem numbers and altitudes tolerate
                         // blanks around them, and the creation date is refused with a leading
                         // one.
                         EXPECT_EQ(hpr.machine.objectDefinition.contractNumber, "  12 ");
                     }}),
    [](const testing::TestParamInfo<DocumentCase> &info) { return std::string(info.param.name); });

// An offset is subtracted to reach UTC, so 10:00 at +02:00 becomes 8:00. Without an offset the
// time stays local and is not converted.
TEST(HprXmlParser, creationDateKeepsUtcAndLocalApart) {
    const struct {
        const char *text;
        HprDateTime expected;
    } cases[] = {
        {"2023-05-04T10:00:00+02:00", HprDateTime::utc(2023, 5, 4, 8)},
        {"2023-05-04T10:00:00", HprDateTime::local(2023, 5, 4, 10)},
        {"2023-05-04T10:00:00Z", HprDateTime::utc(2023, 5, 4, 10)},
    };
    for (const auto &c : cases) {
        HprDocument document;
        document.creationDate = c.text;
        EXPECT_EQ(HprXmlParser(document.text()).getCreationDate(), c.expected) << c.text;
    }
}

// Dates and times may be written with or without separators, but not half and half: "2024-0101" is
// refused. A blank may stand for the T, and a comma for the decimal point. Offsets may carry the
// time over a day or year: half past midnight on 1 January of year 1 at +01:00 is 23:30 on 31
// December of year 0. Of seven fraction digits six are kept, 1922272 giving 192227 microseconds.
TEST(HprDateTime, readsTheIsoFormsHarvestersWrite) {
    const struct {
        const char *text;
        // Empty where the text must be refused: days and hours that don't exist, a one-digit
        // offset, a lower-case z, a zone without a time, a trailing blank.
        std::optional<HprDateTime> expected;
    } cases[] = {
        {"2021-02-11T06:27:00.1922272+01:00", HprDateTime::utc(2021, 2, 11, 5, 27, 0, 192227)},
        {"2017-03-09T15:15:51,265625-03:30", HprDateTime::utc(2017, 3, 9, 18, 45, 51, 265625)},
        {"0001-01-01T01:00:00+01:00", HprDateTime::utc(1, 1, 1)},
        {"0001-01-01T00:30:00+01:00", HprDateTime::utc(0, 12, 31, 23, 30)},
        {"20240229", HprDateTime::local(2024, 2, 29)},
        {"2024-02-29 23:59", HprDateTime::local(2024, 2, 29, 23, 59)},
        {"2024-02-29T2359+05", HprDateTime::utc(2024, 2, 29, 18, 59)},
        {"2024-02-29T235901.5Z", HprDateTime::utc(2024, 2, 29, 23, 59, 1, 500000)},
        {"2024-02-29T23Z", HprDateTime::utc(2024, 2, 29, 23)},
        {"2023-02-29", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-01-01T24:00", std::nullopt},
        {"2024-01-01T10:60", std::nullopt},
        {"2024-0101", std::nullopt},
        {"2024-01-01T10:00:00.", std::nullopt},
        {"2024-01-01T10:00:00+1", std::nullopt},
        {"2024-01-01T10:00:00+01:00 ", std::nullopt},
        {"2024-01-01T10:00:00z", std::nullopt},
        {"2024-01-01Z", std::nullopt},
        {"24-01-01", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HprDateTime::fromIsoText(c.text), c.expected) << c.text;
}

TEST(HprDateTime, writesIsoTextAndConvertsToQDateTime) {
    const HprDateTime utc = *HprDateTime::fromIsoText("2021-02-11T06:27:00.1922272+01:00");
    EXPECT_EQ(utc.toIsoText(), "2021-02-11T05:27:00.192227Z");
    // QDateTime holds milliseconds, so 192227 microseconds come out as 192; the ISO text above
    // keeps all six digits.
    EXPECT_EQ(utc.toQDateTime(), QDateTime(QDate(2021, 2, 11), QTime(5, 27, 0, 192), Qt::UTC));
    const HprDateTime local = *HprDateTime::fromIsoText("2023-05-04T10:00:00");
    EXPECT_EQ(local.toIsoText(), "2023-05-04T10:00:00");
    EXPECT_EQ(local.toQDateTime(), QDateTime(QDate(2023, 5, 4), QTime(10, 0), Qt::LocalTime));
    EXPECT_EQ(HprDateTime::utc(0, 12, 31).toIsoText(), "0000-12-31T00:00:00Z");
    // QDate has no year 0 and counts from -1 straight to 1, so year 0 turns into -1. The ISO text
    // writes it as 0000.
    EXPECT_EQ(HprDateTime::utc(0, 12, 31).toQDateTime().date(), QDate(-1, 12, 31));
}

TEST(HprXmlParser, sortsStemsByNumberAndAnswersFromTheSortedOrder) {
    HprDocument document;
    document.stems = stemsXml({5, 3, 4});
    HprXmlParser parser(document.text());
    // Before sorting, first and last refer to the order in the text: 5 and 4, not the smallest and
    // largest number.
    EXPECT_EQ(parser.getFirstStemNumber(), 5);
    EXPECT_EQ(parser.getLastStemNumber(), 4);

    parser.sortStems();
    // The sorting lasts: the full parse and the getters below all see the new order. The
    // parentheses protect the commas in the list from the macro.
    EXPECT_EQ(stemNumbers(parser.parseHpr()), (QList<std::int64_t>{3, 4, 5}));
    EXPECT_EQ(parser.getFirstStemNumber(), 3);
    EXPECT_EQ(parser.getLastStemNumber(), 5);
    EXPECT_EQ(parser.getStemCount(), 3);
}

// Sorting needs the number of each stem, so a single stem without one makes it throw, even though
// the others could be ordered.
TEST(HprXmlParser, sortingFailsOnAStemWithoutReadableNumber) {
    HprDocument document;
    document.stems = stemsXml({2, 1}) + replaced(stemXml(3), "<StemNumber>3</StemNumber>", "");
    HprXmlParser parser(document.text());
    EXPECT_THROW(parser.sortStems(), HprFormatError);
}

// No stems is a valid state with a count of 0, but there is no number to return for first or last,
// so these throw instead of giving a made-up value.
TEST(HprXmlParser, withoutStemsCountsZeroButHasNoFirstOrLastNumber) {
    HprDocument document;
    document.stems.clear();
    HprXmlParser parser(document.text());
    EXPECT_EQ(parser.getStemCount(), 0);
    EXPECT_THROW(parser.getFirstStemNumber(), HprFormatError);
    EXPECT_THROW(parser.getLastStemNumber(), HprFormatError);
    // A failed question leaves the parser usable.
    EXPECT_TRUE(parser.parseHpr().machine.stems.empty());
    EXPECT_EQ(parser.getObjectDefinition().objectName, "Demo Skogeier");
}

// All of these are refused by the constructor already, before any question is asked. Text with no
// element at all, such as a lone comment, counts as no document.
TEST(HprXmlParser, refusesTextThatIsNoXmlDocument) {
    const char *texts[] = {
        "",
        "   ",
        "<?xml version=\"1.0\"?><!-- only a comment -->",
        "<HarvestedProduction><Machine></HarvestedProduction>",
        "<HarvestedProduction areaUnit=\"ha>",
        "not xml at all",
    };
    for (const char *text : texts)
        EXPECT_THROW(HprXmlParser(QByteArray(text)), HprFormatError) << text;
}

// The message has a fixed form, an offset and then the reason. An element left open at the end of
// the text is reported with the same reason as a wrong end tag.
TEST(HprXmlParser, refusesMalformedXmlSayingWhereAndWhy) {
    const struct {
        const char *text;
        const char *why;
    } cases[] = {
        {"<HarvestedProduction><Machine></HarvestedProduction>", "Start-end tags mismatch"},
        {"<HarvestedProduction><Machine>", "Start-end tags mismatch"},
    };
    // Where the reader notices the fault may shift a little between builds of
    // it; that it says where, inside the text, and why, may not.
    const QRegularExpression form(QStringLiteral("^Malformed XML at offset (\\d+): (.+)$"));
    for (const auto &c : cases) {
        try {
            HprXmlParser parser{QByteArray(c.text)};
            // Reached only if the constructor did not throw; without it, accepting the text would
            // pass unnoticed.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const HprFormatError &error) {
            const QRegularExpressionMatch match = form.match(error.message());
            ASSERT_TRUE(match.hasMatch()) << error.message().toStdString();
            // The offset may equal the length of the text, since a fault can show up only at its
            // very end.
            EXPECT_LE(match.captured(1).toInt(), int(qstrlen(c.text))) << c.text;
            EXPECT_EQ(match.captured(2), QString::fromLatin1(c.why)) << c.text;
        }
    }
}

TEST(HprXmlParser, readsAByteOrderMarkAndNonAsciiText) {
    HprDocument document;
    // The mark is three bytes in front of the encoded text, so the document is handed over as
    // bytes here, not as a QString.
    const QByteArray text = "\xEF\xBB\xBF" + document.text().toUtf8();
    HprXmlParser parser(text);
    EXPECT_EQ(parser.parseHpr().machine.productDefinitions[0].classifiedProductDefinition->productName,
              QString::fromUtf8("Sagtømmer"));
}

// The text is well-formed, so the constructor takes it, but it has no machine and an empty header.
// Sorting then does nothing, while the count throws: a missing machine is an error, unlike a
// machine without stems, which counts 0.
TEST(HprXmlParser, questionsNeedTheirElements) {
    HprXmlParser noMachine(QByteArray("<HarvestedProduction><HarvestedProductionHeader/></HarvestedProduction>"));
    noMachine.sortStems(); // nothing to sort
    EXPECT_THROW(noMachine.getStemCount(), HprFormatError);
    EXPECT_THROW(noMachine.getObjectDefinition(), HprFormatError);
    EXPECT_THROW(noMachine.getCreationDate(), HprFormatError);
    EXPECT_THROW(noMachine.parseHpr(), HprFormatError);
}

// Hostile input must fail or read, never crash or balloon.
TEST(HprXmlParser, survivesDeepNestingAndEntityExpansion) {
    HprDocument deep;
    // At 200000 levels, code that calls itself once per level is likely to run out of stack,
    // whether it is reading the elements or gathering their text.
    const int depth = 200000;
    deep.contractNumber = "<ContractNumber>" + QString("<a>").repeated(depth) + "x" + QString("</a>").repeated(depth) +
                          "</ContractNumber>";
    EXPECT_EQ(HprXmlParser(deep.text()).parseHpr().machine.objectDefinition.contractNumber, "x");

    QString entities = "<!DOCTYPE HarvestedProduction [\n<!ENTITY lol0 \"lol\">\n";
    // Each entity refers ten times to the one before it. With three letters in lol0, lol1 stands
    // for 30 letters and lol9 for three thousand million, from a few hundred bytes of text.
    for (int i = 1; i <= 9; ++i)
        entities += QString("<!ENTITY lol%1 \"%2\">\n").arg(i).arg(QString("&lol%1;").arg(i - 1).repeated(10));
    entities += "]>\n";
    HprDocument laughs;
    laughs.contractNumber = "<ContractNumber>&lol9;</ContractNumber>";
    // The document type has to come after the XML declaration and before the root element, so it
    // is inserted right behind the declaration.
    const QString text = laughs.text().replace("?>\n", "?>\n" + entities);
    // Either refused or left unexpanded; never a gigabyte of laughter.
    try {
        const auto contract = HprXmlParser(text).parseHpr().machine.objectDefinition.contractNumber;
        // The unexpanded reference "&lol9;" is 6 characters long, far below the limit, while even
        // lol2 expanded would be 300. A missing value counts as empty and passes too.
        EXPECT_LT(contract.value_or("").size(), 100);
    } catch (const HprFormatError &) {
    }
}

struct SharedFile {
    const char *name;
    std::int64_t stems;
    // First and last number are those after sorting, not those in the order of the file.
    std::int64_t firstStemNumber;
    std::int64_t lastStemNumber;
    const char *objectName;
    bool hasContractNumber;
    bool hasVersionDate;
};

void PrintTo(const SharedFile &f, std::ostream *out) { *out << f.name; }

class SharedHprFiles : public testing::TestWithParam<SharedFile> {};

TEST_P(SharedHprFiles, readWhatRealHarvestersWrite) {
    QFile file(QDir(VEDURIX_SHARED_DATA_DIR).filePath(QStringLiteral("hpr/") + GetParam().name));
    // Skips just this file's test when the file can't be opened, so the suite also runs without
    // the shared data.
    if (!file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "shared HPR files are not available";
    HprXmlParser parser(file.readAll());
    // Must come before the questions below, since both the parsed list and the first and last
    // number follow the order it sets.
    parser.sortStems();
    const HarvestedProduction hpr = parser.parseHpr();
    EXPECT_EQ(std::int64_t(hpr.machine.stems.size()), GetParam().stems);
    EXPECT_EQ(parser.getStemCount(), GetParam().stems);
    EXPECT_EQ(parser.getFirstStemNumber(), GetParam().firstStemNumber);
    EXPECT_EQ(parser.getLastStemNumber(), GetParam().lastStemNumber);
    EXPECT_EQ(parser.getObjectDefinition().objectName, QString::fromUtf8(GetParam().objectName));
    EXPECT_EQ(parser.getObjectDefinition().contractNumber.has_value(), GetParam().hasContractNumber);
    EXPECT_EQ(hpr.versionDate.has_value(), GetParam().hasVersionDate);
    // The ends alone would not show a disorder in the middle. Equal neighbouring numbers would
    // still count as sorted.
    EXPECT_TRUE(std::is_sorted(hpr.machine.stems.begin(), hpr.machine.stems.end(),
                               [](const Stem &a, const Stem &b) { return a.stemNumber < b.stemNumber; }));
}

// The tests are named by position because the file names contain dots, which GoogleTest does not
// allow in test names. Inserting a file anywhere but at the end therefore renames the tests after
// it. The files differ in what they leave out: the first has no version date, the second no
// contract number.
INSTANTIATE_TEST_SUITE_P(
    Files, SharedHprFiles,
    testing::Values(SharedFile{"HPR_V0201_MaxiXplorer_0310_20170309.hpr", 9, 99, 107, "Vrangkattlia Slutt", true, false},
                    SharedFile{"HPR_V0300_TimberMaticH_020125_20210211.hpr", 31, 1, 31,
                               "Uren Luren Himmelturen tynning", false, true},
                    SharedFile{"HPR_V0303_MaxiXT_0116_20240424.hpr", 59, 1, 59, "Demo Skogeier", true, true}),
    [](const testing::TestParamInfo<SharedFile> &info) { return std::to_string(info.index); });

} // namespace
} // namespace vedurix
