#pragma once

// The harvest files the benchmarks make: a real file's header and stems of
// about a kilobyte each, as harvesters write them.

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

namespace vedurix::bench {

// The document up to its first stem.
inline QByteArray harvestHead() {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<HarvestedProduction xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" areaUnit="ha" diameterUnit="mm" lengthUnit="cm" volumeUnit="m3" weightUnit="kg" version="3.3" messageType="hpr" versionDate="2016-02-10" xmlns="urn:skogforsk:stanford2010">
  <HarvestedProductionHeader>
    <CreationDate>2024-04-24T17:57:21.2860012+02:00</CreationDate>
    <ModificationDate>2024-04-24T17:57:21.2860012+02:00</ModificationDate>
    <ApplicationVersionCreated>Bench 1.0</ApplicationVersionCreated>
    <ApplicationVersionModified>Bench 1.0</ApplicationVersionModified>
    <CountryCode>752</CountryCode>
  </HarvestedProductionHeader>
  <Machine machineCategory="Harvester">
    <MachineKey>0c88f2be5ff8d0fac32076612d6a4454</MachineKey>
    <MachineUserID>bench</MachineUserID>
    <MachineApplicationVersion>Bench 1.0</MachineApplicationVersion>
    <MachineBaseManufacturer>Bench</MachineBaseManufacturer>
    <MachineBaseModel baseModelYear="2020">B1</MachineBaseModel>
    <ObjectDefinition>
      <ObjectUserID agency="Other">1</ObjectUserID>
      <ObjectName>Benchmark</ObjectName>
      <ObjectKey>1</ObjectKey>
      <StartDate>2024-03-15T08:28:53.597+01:00</StartDate>
    </ObjectDefinition>
)";
}

// A stem as harvesters write one, about a kilobyte: keys, the base machine's
// position and a log with its diameters.
inline void appendStem(QByteArray &xml, int number, QRandomGenerator &random) {
    // Along a harvester's strip roads: about half a metre a stem along a
    // kilometre, then the next strip 20 m over, driven the other way.
    constexpr int stemsAStrip = 2000;
    const int strip = number / stemsAStrip;
    const int along = strip % 2 ? stemsAStrip - 1 - number % stemsAStrip : number % stemsAStrip;
    const double latitude = 60.9 + along * 0.0000045 + random.bounded(0.00001);
    const double longitude = 11.2 + strip * 0.00037 + random.bounded(0.00001);
    xml += "    <Stem>\n      <StemKey>" + QByteArray::number(100000 + number) +
           "</StemKey>\n      <ObjectKey>1</ObjectKey>\n      <SpeciesGroupKey>121</SpeciesGroupKey>\n"
           "      <HarvestDate>2024-03-15T08:43:05.347+01:00</HarvestDate>\n      <StemNumber>" +
           QByteArray::number(number) +
           "</StemNumber>\n      <ProcessingCategory>SingleTreeProcessing</ProcessingCategory>\n"
           "      <StemCoordinates receiverPosition=\"Base machine position\" coordinateReferenceSystem=\"WGS84\">\n"
           "        <Latitude latitudeCategory=\"North\">" +
           QByteArray::number(latitude, 'f', 10) + "</Latitude>\n        <Longitude longitudeCategory=\"East\">" +
           QByteArray::number(longitude, 'f', 10) +
           "</Longitude>\n        <Altitude>587.382</Altitude>\n      </StemCoordinates>\n"
           "      <SingleTreeProcessedStem>\n        <DBH>" +
           QByteArray::number(100 + random.bounded(300)) +
           "</DBH>\n        <Log>\n          <LogKey>1</LogKey>\n          <ProductKey>7</ProductKey>\n"
           "          <LogMeasurement logMeasurementCategory=\"Machine\">\n";
    for (const char *category : {"Butt ob", "Top ob"})
        xml += QByteArray("            <LogDiameter logDiameterCategory=\"") + category + "\">" +
               QByteArray::number(100 + random.bounded(300)) + "</LogDiameter>\n";
    xml += "            <LogLength>" + QByteArray::number(300 + random.bounded(300)) +
           "</LogLength>\n          </LogMeasurement>\n        </Log>\n      </SingleTreeProcessedStem>\n    </Stem>\n";
}

// What follows the last stem.
inline QByteArray harvestTail() { return "  </Machine>\n</HarvestedProduction>\n"; }

// Writes a harvest file of about size bytes a megabyte at a time.
inline bool writeHarvestFile(const QString &path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray xml = harvestHead();
    QRandomGenerator random(2024);
    qint64 written = 0;
    for (int number = 1; written + xml.size() < size - 40; ++number) {
        appendStem(xml, number, random);
        if (xml.size() > (1 << 20)) {
            written += file.write(xml);
            xml.clear();
        }
    }
    return file.write(xml + harvestTail()) > 0 && file.flush();
}

} // namespace vedurix::bench
