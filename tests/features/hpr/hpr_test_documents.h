/*
 * Builds HPR XML text from templates whose numbered markers are filled in by QString::arg.
 * Positions go into stems, stems are joined into one string, and text() puts that string into a
 * whole document with the header and definition parts. Nothing is parsed or checked, so a test can
 * leave a part out or make it malformed. The keys have to agree across the pieces: the stems point
 * at species group 1, product 7 and object 33.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Small HPR documents for the parser and map tests. Every part can be
// replaced, so a test states only what it is about.
namespace vedurix::test {

// The values go in as text, unchecked and unescaped, so a latitude need not be a number. One arg
// call with five values fills all markers in a single pass, so a percent sign in a value is not
// taken for a marker.
inline QString basePosition(const QString &latitude, const QString &longitude,
                            const QString &latitudeCategory = QStringLiteral("North"),
                            const QString &longitudeCategory = QStringLiteral("East"),
                            const QString &receiver = QStringLiteral("Base machine position")) {
    return QStringLiteral(R"(<StemCoordinates receiverPosition="%5" coordinateReferenceSystem="WGS84">
        <Latitude latitudeCategory="%3">%1</Latitude>
        <Longitude longitudeCategory="%4">%2</Longitude>
        <Altitude>120</Altitude>
      </StemCoordinates>)")
        .arg(latitude, longitude, latitudeCategory, longitudeCategory, receiver);
}

// A stem with the given positions (one base-machine position by default) and a
// processed log.
inline QString stemXml(std::int64_t number, const QString &positions = QString()) {
    // Only a null string brings in the default; an empty string that is not null gives a stem
    // without coordinates. The default latitude moves by a thousandth of a degree per stem number:
    // 1 gives 60.00100 and 2 gives 60.00200, both at longitude 11.5.
    const QString where = positions.isNull()
                              ? basePosition(QString::number(60 + number / 1000.0, 'f', 5), QStringLiteral("11.5"))
                              : positions;
    // Each arg call fills the lowest marker left, so the order of the calls matters: the key first
    // (number 2 gives 100002), then the number, and the positions last, so that no later call
    // searches their text for markers.
    return QStringLiteral(R"(
    <Stem>
      <StemKey>%1</StemKey>
      <ObjectKey>33</ObjectKey>
      <SpeciesGroupKey>1</SpeciesGroupKey>
      <HarvestDate>2024-03-15T08:43:05.347+01:00</HarvestDate>
      <StemNumber>%2</StemNumber>
      <ProcessingCategory>SingleTreeProcessing</ProcessingCategory>
      %3
      <SingleTreeProcessedStem>
        <DBH>119</DBH>
        <Log>
          <LogKey>1</LogKey>
          <ProductKey>7</ProductKey>
          <LogMeasurement logMeasurementCategory="Machine">
            <LogDiameter logDiameterCategory="Top ob">212</LogDiameter>
            <LogDiameter logDiameterCategory="Top ub">201</LogDiameter>
            <LogLength>430</LogLength>
          </LogMeasurement>
        </Log>
      </SingleTreeProcessedStem>
    </Stem>)")
        .arg(100000 + number)
        .arg(number)
        .arg(where);
}

// Keeps the order of the list and any duplicates, which then share a stem key and a position. An
// empty list gives an empty string.
inline QString stemsXml(std::initializer_list<std::int64_t> numbers) {
    QString out;
    for (std::int64_t n : numbers)
        out += stemXml(n);
    return out;
}

// Some fields hold a whole element, so an empty string removes it; others, such as creationDate,
// hold only the inside of one, and the element stays when they are empty.
struct HprDocument {
    QString rootName = QStringLiteral("HarvestedProduction");
    QString rootAttributes = QStringLiteral(
        R"(areaUnit="ha" diameterUnit="mm" lengthUnit="cm" volumeUnit="m3" weightUnit="kg" version="3.3" )"
        R"(messageType="hpr" versionDate="2014-02-06" xmlns="urn:skogforsk:stanford2010" )"
        R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")");
    QString senderApplication = QStringLiteral("<SenderApplication>MaxiXT 1.16</SenderApplication>");
    // Seven decimals of a second, finer than the milliseconds a QDateTime holds.
    QString creationDate = QStringLiteral("2024-04-24T17:57:21.2860012+02:00");
    QString baseModel = QStringLiteral(R"(<MachineBaseModel baseModelYear="2019">1070G</MachineBaseModel>)");
    // Keys 1 and 7 are the ones stemXml refers to. Product 8 is unclassified, has no species group
    // and is not used by the default logs.
    QString definitions = QStringLiteral(R"(
    <SpeciesGroupDefinition>
      <SpeciesGroupKey>1</SpeciesGroupKey>
      <SpeciesGroupModificationDate>0001-01-01T01:00:00+01:00</SpeciesGroupModificationDate>
      <SpeciesGroupUserID agency="Other">Furu</SpeciesGroupUserID>
      <SpeciesGroupName>Furu</SpeciesGroupName>
    </SpeciesGroupDefinition>
    <ProductDefinition>
      <ProductKey>7</ProductKey>
      <ClassifiedProductDefinition>
        <SpeciesGroupKey>1</SpeciesGroupKey>
        <ProductName>Sagtømmer</ProductName>
        <ModificationDate>2024-03-01T06:34:39.963+01:00</ModificationDate>
        <ProductUserID agency="Other">P7</ProductUserID>
      </ClassifiedProductDefinition>
    </ProductDefinition>
    <ProductDefinition>
      <ProductKey>8</ProductKey>
      <UnclassifiedProductDefinition>
        <ProductName>Reject</ProductName>
      </UnclassifiedProductDefinition>
    </ProductDefinition>)");
    QString objectModificationDate =
        QStringLiteral("<ObjectModificationDate>2024-03-01T06:34:39.963+01:00</ObjectModificationDate>");
    QString contractNumber = QStringLiteral("<ContractNumber>2024300847</ContractNumber>");
    // UTC written with Z, where the other dates here carry an offset.
    QString endDate = QStringLiteral("<EndDate>2024-04-24T17:50:00Z</EndDate>");
    QString stems = stemsXml({1, 2});
    QString machineName = QStringLiteral("Machine");

    QString text() const {
        // Nine values go in at once, then the stems fill %10 in a second pass, which also scans
        // the text already put in: a percent sign followed by a digit there would count as a lower
        // marker and take the stems instead. The renaming comes last. The blank in the start tag
        // and the bracket in the end tag keep MachineKey and its like unchanged, but a matching
        // tag inside an inserted part is renamed too.
        return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<%1 %2>
  <HarvestedProductionHeader>
    %3
    <CreationDate>%4</CreationDate>
    <ModificationDate>2024-04-24T17:57:21+02:00</ModificationDate>
    <ApplicationVersionCreated>MaxiXT 1.16</ApplicationVersionCreated>
    <ApplicationVersionModified>MaxiXT 1.16</ApplicationVersionModified>
    <CountryCode>578</CountryCode>
  </HarvestedProductionHeader>
  <Machine machineCategory="Harvester">
    <MachineKey>abc</MachineKey>
    <MachineUserID agency="Other" />
    <MachineApplicationVersion>MaxiXT 1.16</MachineApplicationVersion>
    <MachineBaseManufacturer>Komatsu Forest</MachineBaseManufacturer>
    %5
    %6
    <ObjectDefinition>
      <ObjectUserID agency="Other">2024300847</ObjectUserID>
      <ObjectName>Demo Skogeier</ObjectName>
      %7
      %8
      <ObjectKey>33</ObjectKey>
      <StartDate>2024-03-15T08:28:53.597+01:00</StartDate>
      %9
    </ObjectDefinition>
    %10
  </Machine>
</%1>
)")
            .arg(rootName, rootAttributes, senderApplication, creationDate, baseModel, definitions,
                 objectModificationDate, contractNumber, endDate)
            .arg(stems)
            .replace(QStringLiteral("<Machine "), QLatin1Char('<') + machineName + QLatin1Char(' '))
            .replace(QStringLiteral("</Machine>"), QStringLiteral("</") + machineName + QLatin1Char('>'));
    }
};

} // namespace vedurix::test
