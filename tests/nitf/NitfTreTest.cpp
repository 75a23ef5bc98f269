// Metadata keys and TREs: the raw records of each area, the six decoders,
// the BLOCKA corners and a TRE walk over crafted lengths.
#include "common/ZVTestCommaLocale.h"
#include "common/nitf/ZVTestNitfOpen.h"
#include "common/nitf/ZVTestNitfWriter.h"
#include "geo/ZVNitfGeo.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "nitf/NITFReaderManager.h"
#include "nitf/NitfSegment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Zenvarlabs;
using namespace Zenvarlabs::Nitf;

namespace {

// Key prefix of image segment 1, matching getImageSegment(1). It is a plain C string, so the tests
// wrap it in std::string before appending a key name with +.
constexpr const char* kIm = "NITF::IM001::";

// The metadata of image segment 1 (file header first, then the segment).
struct ImageMetadata {
    // Owns the opened file and, through it, the manager. Tests that go back to m->file->manager
    // after metadataOf() has returned depend on this member staying alive.
    std::unique_ptr<ZVTestNitfFile> file;
    ZVIMetadataDatabase database;
    // Stays -1 until writeMetadata() has run, so a file that failed to open also fails the
    // caller's check for status 0.
    int32_t status = -1;
};

// Builds the file in memory, opens it and lets image segment 1 write its keys into the database.
// The open status is checked with EXPECT because gtest's ASSERT macros return without a value and
// so cannot be used in a function that returns one. After a failed open the caller still gets an
// object, with an empty database and status -1.
std::unique_ptr<ImageMetadata> metadataOf(ZVTestNitfWriter& writer) {
    auto result = std::make_unique<ImageMetadata>();
    result->file = zvTestNitfOpen(writer.build());
    EXPECT_EQ(0, result->file->status);
    if (result->file->status == 0) {
        result->status = result->file->manager->getImageSegment(1)->writeMetadata(result->database);
    }
    return result;
}

// An image with 64 zero bytes of data and the remaining fields at their defaults. Tests change
// just the fields they are about, so the absence of a key such as ICORDS follows from these
// defaults.
ZVTestNitfImage image8() {
    ZVTestNitfImage image;
    image.data = std::string(64, '\0');
    return image;
}

// Reads a 32-bit integer key. A missing key gives -999999, a value that no test expects, so it
// shows up as a failed comparison at the caller instead of a null dereference here.
int32_t integer(const ZVIMetadataDatabase& d, const std::string& name) {
    const ZVIMetadataRecord* record = nullptr;
    if (d.getRecord(name.c_str(), &record) != 0) {
        return -999999;
    }
    EXPECT_EQ(ZVI_MD_SINT32, record->getValueType()) << name;
    return *static_cast<const int32_t*>(record->getScalarData());
}

// Reads a floating-point key. A missing key gives NaN, which compares unequal to every number, so
// the caller's EXPECT_DOUBLE_EQ fails. Unlike the integers, the value is fetched as an array; the
// two null arguments leave its dimensions unasked.
double real(const ZVIMetadataDatabase& d, const std::string& name) {
    const ZVIMetadataRecord* record = nullptr;
    if (d.getRecord(name.c_str(), &record) != 0) {
        return NAN;
    }
    EXPECT_EQ(ZVI_MD_FLOAT64, record->getValueType()) << name;
    return *static_cast<const double*>(record->getArrayData(nullptr, nullptr));
}

// Reads a raw record. The text "<absent>" keeps a missing record apart from one that is present
// but has no bytes.
std::string bytes(const ZVIMetadataDatabase& d, const std::string& name) {
    const ZVIMetadataRecord* record = nullptr;
    if (d.getRecord(name.c_str(), &record) != 0) {
        return "<absent>";
    }
    uint32_t count = 0;
    const auto* data = static_cast<const char*>(record->getVectorData(&count));
    // The explicit count keeps zero bytes inside the data, where a plain C string would stop. A
    // null pointer is replaced by "" so that the constructor gets a valid address.
    return std::string(data != nullptr ? data : "", count);
}

// Builds the data of one BLOCKA: 18 bytes of numbers, 16 blanks, four corners of 21 characters and
// 5 blanks, 18 + 16 + 84 + 5 = 123. The corners go in the order of the parameters, so the first
// row's last column comes first and its first column comes last. A corner of another length would
// shift the fields behind it.
std::string blocka(const std::string& frlc, const std::string& lrlc, const std::string& lrfc,
                   const std::string& frfc) {
    return "01"
           "00000"
           "00008"
           "000"
           "000" +
           std::string(16, ' ') + frlc + lrlc + lrfc + frfc + std::string(5, ' ');
}

// Builds the data of an RPC00A or RPC00B TRE, which share this layout: an 81-character head and 80
// coefficients of 12 characters, 81 + 960 = 1041. The widths in the format are the field widths,
// sign included: a latOff of 45.25 becomes "+45.2500" and -10.25 becomes "-010.2500". snprintf
// uses the decimal mark of the current locale, so this has to run before a test switches to a
// comma.
std::string rpc(char success, double latOff) {
    char head[128];
    std::snprintf(head, sizeof head,
                  "%c%07.2f%07.2f%06d%05d%+08.4f%+09.4f%+05d%06d%05d%+08.4f%+09.4f%+05d", success,
                  1.5, 2.5, 100, 200, latOff, -10.25, 30, 400, 500, 0.5, 0.75, 40);
    std::string out = head;
    // The values run 0.001, 0.002 up to 0.080, all different, so a decoder that starts a group of
    // 20 at the wrong offset gives visibly wrong numbers. As text the first one is "+1.00000E-03",
    // 12 characters.
    for (int i = 0; i < 80; ++i) {
        char coefficient[16];
        std::snprintf(coefficient, sizeof coefficient, "%+.5E", 0.001 * (i + 1));
        out += coefficient;
    }
    return out;
}

} // namespace

// A corner is 21 characters in one of two forms. With hemisphere letters it holds degrees, minutes
// and seconds: N452030.50 is 45 + 20/60 + 30.5/3600, about 45.34181, and S or W negates the
// result. With signs it holds decimal degrees, 10 characters of latitude and 11 of longitude.
TEST(NitfTreTest, ParseBlockaCornerForms) {
    struct Case {
        const char* text;
        int32_t status;
        double latitude;
        double longitude;
    };
    // The refused rows are a wrong hemisphere letter, letters in the minutes, a blank corner and a
    // text that ends early. They share one status, and their outputs are not compared.
    const Case cases[] = {
        {"N452030.50E0102030.25", 0, 45 + 20 / 60.0 + 30.5 / 3600, 10 + 20 / 60.0 + 30.25 / 3600},
        {"S452030.50W0102030.25", 0, -(45 + 20 / 60.0 + 30.5 / 3600),
         -(10 + 20 / 60.0 + 30.25 / 3600)},
        {"+45.500000-010.250000", 0, 45.5, -10.25},
        {"-45.500000+010.250000", 0, -45.5, 10.25},
        {"X452030.50E0102030.25", ZVI_STS_GeoMetadata_UnsupportedIgeolo, 0, 0},
        {"N45xx30.50E0102030.25", ZVI_STS_GeoMetadata_UnsupportedIgeolo, 0, 0},
        {"                     ", ZVI_STS_GeoMetadata_UnsupportedIgeolo, 0, 0},
        {"+45.5", ZVI_STS_GeoMetadata_UnsupportedIgeolo, 0, 0},
    };
    // Stays in force until the test ends, so the corners are parsed under this locale. The texts
    // use a point as decimal mark, and a parser that followed the locale would stop at it and lose
    // the fraction.
    ZVTestCommaLocale comma;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double latitude = 0;
        double longitude = 0;
        EXPECT_EQ(c.status, parseBlockaCorner(c.text, &latitude, &longitude));
        if (c.status == 0) {
            // The expected values are sums of rounded quotients, so a parser that adds the parts
            // in another order may differ in the last bits. The tolerance allows for that and is
            // still far below the 0.01 second that the text can express.
            EXPECT_NEAR(c.latitude, latitude, 1e-12);
            EXPECT_NEAR(c.longitude, longitude, 1e-12);
        }
    }
}

// BLOCKA in IXSHD: the raw record, its nine keys, and the corners that
// replace IGEOLO's.
TEST(NitfTreTest, BlockaRecordKeysAndCorners) {
    ZVTestNitfWriter writer;
    ZVTestNitfImage image = image8();
    // IGEOLO gets a different square from BLOCKA: latitudes 49 to 50 and longitudes 10 to 11 here,
    // against 50 to 51 and 11 to 12 there. The corners read back later therefore tell which of the
    // two was used.
    image.icords = 'G';
    image.igeolo = "500000N0100000E"
                   "500000N0110000E"
                   "490000N0110000E"
                   "490000N0100000E";
    const std::string tre = blocka("N510000.00E0120000.00", "N500000.00E0120000.00",
                                   "N500000.00E0110000.00", "N510000.00E0110000.00");
    // Guards the hand-counted fields. A slip in one literal would otherwise show up as a puzzling
    // mismatch in some later key.
    ASSERT_EQ(123u, tre.size());
    image.ixshd = zvTestNitfTre("BLOCKA", tre);
    writer.images.push_back(image);
    auto m = metadataOf(writer);
    ASSERT_EQ(0, m->status);
    const ZVIMetadataDatabase& d = m->database;
    // The raw record holds the TRE's data alone, without the tag and length in front of it.
    EXPECT_EQ(tre, bytes(d, std::string(kIm) + "TRE_BLOCKA"));
    EXPECT_EQ(1, integer(d, std::string(kIm) + "TRE_BLOCKA_BLOCK_INSTANCE"));
    EXPECT_EQ(0, integer(d, std::string(kIm) + "TRE_BLOCKA_N_GRAY"));
    EXPECT_EQ(8, integer(d, std::string(kIm) + "TRE_BLOCKA_L_LINES"));
    // The angles stay text and keep their leading zeros, while the counts above are converted:
    // "00008" gives 8.
    EXPECT_EQ("000", zvTestNitfText(&d, std::string(kIm) + "TRE_BLOCKA_LAYOVER_ANGLE"));
    EXPECT_EQ("000", zvTestNitfText(&d, std::string(kIm) + "TRE_BLOCKA_SHADOW_ANGLE"));
    EXPECT_EQ("N510000.00E0120000.00",
              zvTestNitfText(&d, std::string(kIm) + "TRE_BLOCKA_FRLC_LOC"));
    EXPECT_EQ("N510000.00E0110000.00",
              zvTestNitfText(&d, std::string(kIm) + "TRE_BLOCKA_FRFC_LOC"));
    // The corners come from the writeMetadata() call inside metadataOf(). x is the longitude and y
    // the latitude. Their order differs from that of the BLOCKA fields: corners[0] is FRFC, the
    // last of the four in the record, and corners[1] is FRLC, the first.
    const ZVNitfCorners& corners = m->file->manager->getImageSegment(1)->getCorners();
    EXPECT_DOUBLE_EQ(51.0, corners[0].y); // first row, first column
    EXPECT_DOUBLE_EQ(11.0, corners[0].x);
    EXPECT_DOUBLE_EQ(12.0, corners[1].x);
    EXPECT_DOUBLE_EQ(50.0, corners[2].y);
    // Writing again parses the same texts to the same corners.
    ZVIMetadataDatabase again;
    ASSERT_EQ(0, m->file->manager->getImageSegment(1)->writeMetadata(again));
    EXPECT_EQ(corners, m->file->manager->getImageSegment(1)->getCorners());

    // A BLOCKA corner in neither form fails the metadata step.
    ZVTestNitfWriter bad;
    // The copy keeps the readable IGEOLO and changes just the TRE. The error status thus also
    // shows that an unreadable BLOCKA does not quietly fall back to IGEOLO.
    ZVTestNitfImage badImage = image;
    badImage.ixshd = zvTestNitfTre("BLOCKA", blocka(std::string(21, ' '), std::string(21, ' '),
                                                    std::string(21, ' '), std::string(21, ' ')));
    bad.images.push_back(badImage);
    EXPECT_EQ(ZVI_STS_GeoMetadata_UnsupportedIgeolo, metadataOf(bad)->status);
}

// Two rules decide which RPC record gets decoded keys: RPC00A goes before RPC00B, and among
// records with the same tag the last one counts. The cases give their records different latitude
// offsets, so LAT_OFF alone tells which one was decoded.
TEST(NitfTreTest, RpcDecodingPrefersRpc00aAndTheLastOfATag) {
    struct Case {
        const char* name;
        std::string udid;
        std::string ixshd;
        const char* decoded;
        double latOff;
    };
    // In the case with both tags, RPC00B sits in UDID and RPC00A in IXSHD. The two records also
    // differ in the success flag, '1' against '0', so a '0' there does not keep RPC00A from being
    // decoded.
    const Case cases[] = {
        {"RPC00B alone", zvTestNitfTre("RPC00B", rpc('1', 45.25)), "", "RPC00B", 45.25},
        {"both", zvTestNitfTre("RPC00B", rpc('1', 45.25)), zvTestNitfTre("RPC00A", rpc('0', -12.5)),
         "RPC00A", -12.5},
        {"two RPC00B: the second wins",
         zvTestNitfTre("RPC00B", rpc('1', 1.0)) + zvTestNitfTre("RPC00B", rpc('1', 2.0)), "",
         "RPC00B", 2.0},
    };
    // Must come after the table above: rpc() formats its numbers with snprintf, and the records
    // need a decimal point. From here on the decoder runs under the test's locale.
    ZVTestCommaLocale comma;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestNitfWriter writer;
        ZVTestNitfImage image = image8();
        image.udid = c.udid;
        image.ixshd = c.ixshd;
        writer.images.push_back(image);
        auto m = metadataOf(writer);
        ASSERT_EQ(0, m->status);
        // Decoded keys carry the tag of the record they came from, so looking under the expected
        // tag also checks the choice between A and B.
        const std::string key = std::string(kIm) + "TRE_" + c.decoded + "_";
        EXPECT_DOUBLE_EQ(c.latOff, real(m->database, key + "LAT_OFF"));
        EXPECT_DOUBLE_EQ(-10.25, real(m->database, key + "LONG_OFF"));
        EXPECT_DOUBLE_EQ(1.5, real(m->database, key + "ERR_BIAS"));
        EXPECT_EQ(100, integer(m->database, key + "LINE_OFF"));
        EXPECT_EQ(40, integer(m->database, key + "HEIGHT_SCALE"));
        const ZVIMetadataRecord* coefficients = nullptr;
        ASSERT_EQ(0, m->database.getRecord((key + "SAMP_DEN_COEFF").c_str(), &coefficients));
        ASSERT_EQ(20u, coefficients->getElementCount());
        // The element count was asserted to be 20 just before, so index 19 is in range and the
        // count need not be asked for again.
        const auto* values = static_cast<const double*>(coefficients->getVectorData(nullptr));
        // The sample denominator is the fourth group of 20, coefficients 61 to 80. With the values
        // of rpc() its ends are 0.001 * 61 = 0.061 and 0.001 * 80 = 0.080.
        EXPECT_DOUBLE_EQ(0.061, values[0]);
        EXPECT_DOUBLE_EQ(0.080, values[19]);
        // Picks out the case that holds both tags. The conversion to std::string makes this a
        // comparison of characters; == on the two pointers would compare addresses.
        if (std::string(c.decoded) == "RPC00A" && !c.udid.empty()) {
            // Both raw records stay; only RPC00A is decoded.
            EXPECT_NE("<absent>", bytes(m->database, std::string(kIm) + "TRE_RPC00B"));
            EXPECT_FALSE(m->database.hasRecord((std::string(kIm) + "TRE_RPC00B_LAT_OFF").c_str()));
        }
    }
}

// The input keys NLEVELS_I and NLAYERS_I depend on the first character of the TRE: they are
// written for '1' and left out for '0'.
TEST(NitfTreTest, J2klraInputKeysOnlyForOddOrig) {
    for (const char orig : {'0', '1'}) {
        SCOPED_TRACE(orig);
        // Both variants hold the full text, input fields included, so their absence for '0' comes
        // from the flag and not from a short record. The layer count "002" sets how many pairs of
        // 3 + 9 characters follow. The decoder has to step over 11 + 2 * 12 = 35 characters to
        // reach "04", the input levels.
        std::string tre = std::string(1, orig) +
                          "05"
                          "00003"
                          "002" +
                          "000"
                          "001.50000" +
                          "001"
                          "003.00000" +
                          "04"
                          "00001"
                          "007";
        ZVTestNitfWriter writer;
        ZVTestNitfImage image = image8();
        image.ixshd = zvTestNitfTre("J2KLRA", tre);
        writer.images.push_back(image);
        auto m = metadataOf(writer);
        ASSERT_EQ(0, m->status);
        const std::string key = std::string(kIm) + "TRE_J2KLRA_";
        EXPECT_EQ(5, integer(m->database, key + "NLEVELS_O"));
        EXPECT_EQ(2, integer(m->database, key + "NLAYERS_O"));
        // Compares two booleans, so one line demands the key for '1' and its absence for '0'.
        EXPECT_EQ(orig == '1', m->database.hasRecord((key + "NLEVELS_I").c_str()));
        if (orig == '1') {
            EXPECT_EQ(4, integer(m->database, key + "NLEVELS_I"));
            EXPECT_EQ(7, integer(m->database, key + "NLAYERS_I"));
        }
    }
}

TEST(NitfTreTest, Use00aStdidcAndPiaimcKeys) {
    ZVTestCommaLocale comma;
    // The fields are written one literal per line to keep the widths countable; the blank runs are
    // stretches of the record for which this test expects no key. The three size checks catch a
    // miscounted field before anything is decoded.
    std::string use00a = "090"
                         "0.500"
                         " "
                         "02047" +
                         std::string(7, ' ') +
                         "12.50"
                         "-03.25" +
                         std::string(37, ' ') +
                         "03"
                         "00123"
                         "004"
                         "000005" +
                         std::string(12, ' ') +
                         "45.00"
                         "180.5";
    ASSERT_EQ(107u, use00a.size());
    std::string stdidc = "20240102030405"
                         "MISSION-NAME01"
                         "AB"
                         "123"
                         "CD"
                         "07"
                         "RGN"
                         " "
                         "001"
                         "00002"
                         "EF"
                         "003"
                         "00004"
                         "US"
                         "1234"
                         "LOCATION-01" +
                         std::string(13, ' ');
    ASSERT_EQ(89u, stdidc.size());
    std::string piaimc = "050"
                         "Y" +
                         std::string(12, 'm') + std::string(18, 'n') + std::string(255, 's') +
                         "02"
                         "Q"
                         "1234567" +
                         std::string(32, 'c') +
                         "P1"
                         "3"
                         "E"
                         "OC"
                         "0012.50"
                         "WGE"
                         "WE "
                         "PP"
                         "UT"
                         "0010"
                         "0020";
    ASSERT_EQ(362u, piaimc.size());
    ZVTestNitfWriter writer;
    ZVTestNitfImage image = image8();
    // Two TREs in one area, so the walk has to use the first length to find the second tag. PIAIMC
    // goes into the other area, and the keys of both areas end up in the same database.
    image.udid = zvTestNitfTre("USE00A", use00a) + zvTestNitfTre("STDIDC", stdidc);
    // Only the first 30 bytes of PIAIMC: the keys it cannot hold are left out.
    image.ixshd = zvTestNitfTre("PIAIMC", piaimc.substr(0, 34));
    writer.images.push_back(image);
    auto m = metadataOf(writer);
    ASSERT_EQ(0, m->status);
    const ZVIMetadataDatabase& d = m->database;
    const std::string u = std::string(kIm) + "TRE_USE00A_";
    // Leading zeros do not make the number octal: "090" is 90.
    EXPECT_EQ(90, integer(d, u + "ANGLE_TO_NORTH"));
    EXPECT_DOUBLE_EQ(0.5, real(d, u + "MEAN_GSD"));
    EXPECT_EQ(2047, integer(d, u + "DYNAMIC_RANGE"));
    EXPECT_DOUBLE_EQ(12.5, real(d, u + "OBL_ANG"));
    EXPECT_DOUBLE_EQ(-3.25, real(d, u + "ROLL_ANG"));
    EXPECT_EQ(3, integer(d, u + "N_REF"));
    EXPECT_EQ(5, integer(d, u + "MAX_LP_SEG"));
    EXPECT_DOUBLE_EQ(180.5, real(d, u + "SUN_AZ"));
    const std::string s = std::string(kIm) + "TRE_STDIDC_";
    EXPECT_EQ("MISSION-NAME01", zvTestNitfText(&d, s + "MISSION"));
    EXPECT_EQ("RGN", zvTestNitfText(&d, s + "REPLAY_RGEN"));
    EXPECT_EQ(2, integer(d, s + "START_ROW"));
    EXPECT_EQ(1234, integer(d, s + "WAC"));
    // LOCATION is the 11 characters before the final run of 13 blanks; those blanks belong to
    // later fields and must not show up in the text.
    EXPECT_EQ("LOCATION-01", zvTestNitfText(&d, s + "LOCATION"));
    const std::string p = std::string(kIm) + "TRE_PIAIMC_";
    EXPECT_EQ(50, integer(d, p + "CLOUDCVR"));
    EXPECT_EQ(std::string(18, 'n'), zvTestNitfText(&d, p + "SENSNAME"));
    // SOURCE is the first field behind the cut and SATTRACK_ROW lies near the end of the full
    // record. A truncated TRE thus loses keys without an error status.
    EXPECT_FALSE(d.hasRecord((p + "SOURCE").c_str()));
    EXPECT_FALSE(d.hasRecord((p + "SATTRACK_ROW").c_str()));
}

TEST(NitfTreTest, ImageKeysCommentsAndEmptyAreas) {
    ZVTestNitfWriter writer;
    ZVTestNitfImage image = image8();
    image.iid1 = "";
    image.tgtid = "";
    image.comments = {"first comment", "second comment"};
    writer.images.push_back(image);
    auto m = metadataOf(writer);
    ASSERT_EQ(0, m->status);
    const ZVIMetadataDatabase& d = m->database;
    // Blank fields are treated in two ways: IID1 is written with its ten blanks, while a blank
    // TGTID gets no key at all.
    EXPECT_EQ(std::string(10, ' '), zvTestNitfText(&d, std::string(kIm) + "IID1"));
    EXPECT_FALSE(d.hasRecord((std::string(kIm) + "TGTID").c_str()));
    // Just the first 13 and 14 characters are compared, the lengths of the two comments, so blanks
    // that fill up a comment line do not matter. Comment keys count from 0, unlike segment
    // numbers, which count from 1.
    EXPECT_EQ("first comment", zvTestNitfText(&d, std::string(kIm) + "ICOM0").substr(0, 13));
    EXPECT_EQ("second comment", zvTestNitfText(&d, std::string(kIm) + "ICOM1").substr(0, 14));
    EXPECT_FALSE(d.hasRecord((std::string(kIm) + "ICOM2").c_str()));
    EXPECT_FALSE(d.hasRecord((std::string(kIm) + "ICORDS").c_str()));
    // The image has neither UDID nor IXSHD data, so no record may carry a TRE key. Walking all
    // records by index finds one under whatever name it has, and strstr is needed because the
    // segment prefix comes before "TRE_".
    for (uint32_t i = 0; i < d.getRecordCount(); ++i) {
        const ZVIMetadataRecord* record = nullptr;
        ASSERT_EQ(0, d.getRecordByIndex(i, &record));
        EXPECT_EQ(nullptr, std::strstr(record->getTagName(), "TRE_")) << record->getTagName();
    }
}

// Overflowing TREs in a DES are written under the overflowing header's prefix
// and under the DES's own.
TEST(NitfTreTest, OverflowDesAndTextKeys) {
    ZVTestNitfWriter writer;
    ZVTestNitfImage image = image8();
    // Points to data extension segment 1. The segment added below names "IXSHD" and item 1 in
    // return, so the link is set on both sides.
    image.ixsofl = 1;
    writer.images.push_back(image);
    // The text contains a control character, so the DATA check further down shows that the body is
    // kept byte for byte and its length is not found by looking for printable text.
    writer.texts.push_back(ZVTestNitfText{"TXT0001", "A title", "STA", "text\x01bytes"});
    writer.dess.push_back(
        ZVTestNitfDes{"TRE_OVERFLOW", "IXSHD", 1, zvTestNitfTre("OVRFLW", "xyz")});
    auto m = metadataOf(writer);
    ASSERT_EQ(0, m->status);
    EXPECT_EQ("xyz", bytes(m->database, std::string(kIm) + "TRE_OVRFLW"));
    // A second database, so that the keys found in it come from the two calls below and not from
    // what the image already wrote.
    ZVIMetadataDatabase more;
    NITFReaderManager& manager = *m->file->manager;
    ASSERT_EQ(0, manager.getDataSegment(1)->writeMetadata(more));
    EXPECT_EQ("xyz", bytes(more, "NITF::DE001::TRE_OVRFLW"));
    ASSERT_EQ(0, manager.getTextSegment(1)->writeMetadata(more));
    EXPECT_EQ("text\x01bytes", bytes(more, "NITF::TE001::DATA"));
    EXPECT_EQ("TXT0001", zvTestNitfText(&more, "NITF::TE001::TEXTID"));
}

// Lengths that do not add up stop the walk at the area's end; nothing is
// read beyond it.
TEST(NitfTreTest, CraftedTreLengthsStopTheWalk) {
    // The area is the raw bytes handed to the walk, and records lists the tags that must come out
    // of it. A TRE is a 6-character tag, 5 digits of length and then that many bytes.
    struct Case {
        const char* name;
        std::string area;
        std::vector<std::string> records;
    };
    // A TRE with length 0 still gives a record. The length 99 with 3 bytes left, and the 4-byte
    // tail that cannot hold an 11-byte tag and length, end the walk but keep the record before
    // them. A length of -0001, if it were accepted, would move the walk backwards.
    const Case cases[] = {
        {"exact",
         zvTestNitfTre("AAAAAA", "12") + zvTestNitfTre("BBBBBB", ""),
         {"AAAAAA", "BBBBBB"}},
        {"CEL past the end", zvTestNitfTre("AAAAAA", "12") + "BBBBBB00099xyz", {"AAAAAA"}},
        {"CEL without digits", "AAAAAAxxxxx12", {}},
        {"short tail", zvTestNitfTre("AAAAAA", "1") + "BBBB", {"AAAAAA"}},
        {"negative CEL", "AAAAAA-0001xx", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVIMetadataDatabase database;
        const auto* data = reinterpret_cast<const uint8_t*>(c.area.data());
        // Damaged lengths are not an error: the call returns 0 in every case, and what was read up
        // to that point stays.
        ASSERT_EQ(0, TreArea::writeBytesMetadata(database, "P::", data, c.area.size()));
        // The count together with the lookups below makes the match exact, so an extra record
        // fails as surely as a lost one.
        ASSERT_EQ(c.records.size(), database.getRecordCount());
        for (const std::string& tag : c.records) {
            EXPECT_TRUE(database.hasRecord(("P::TRE_" + tag).c_str())) << tag;
        }
    }
}
