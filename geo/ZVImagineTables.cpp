// The tables behind Imagine projections: linear unit names with their factors
// in metres, and Imagine State Plane zone codes with their State Plane zones.
#include "geo/ZVImagineTables.h"

#include <strings.h>

#include <array>

namespace Zenvarlabs {
namespace {

// One spelling of a unit and its length in metres. Plurals and abbreviations have rows of their
// own, as the lookup compares whole names.
struct LinearUnit {
    const char* name;
    double metres;
};

// Plain "feet", "foot" and "ft" mean the US survey foot, not the international one: 1000 feet are
// 304.8006 m, against 304.8 m for "international_feet". The array size must match the number of
// rows, because a row left unfilled would have a null name, which the comparison cannot take.
constexpr std::array<LinearUnit, 34> kLinearUnits = {{
    {"meters", 1.0},
    {"meter", 1.0},
    {"m", 1.0},
    {"centimeters", 0.01},
    {"centimeter", 0.01},
    {"cm", 0.01},
    {"millimeters", 0.001},
    {"millimeter", 0.001},
    {"mm", 0.001},
    {"kilometers", 1000.0},
    {"kilometer", 1000.0},
    {"km", 1000.0},
    {"us_survey_feet", 0.3048006096012192},
    {"us_survey_foot", 0.3048006096012192},
    {"feet", 0.3048006096012192},
    {"foot", 0.3048006096012192},
    {"ft", 0.3048006096012192},
    {"international_feet", 0.3048},
    {"international_foot", 0.3048},
    {"inches", 0.0254000508001},
    {"inch", 0.0254000508001},
    {"in", 0.0254000508001},
    {"yards", 0.9144},
    {"yard", 0.9144},
    {"yd", 0.9144},
    {"miles", 1609.344},
    {"mile", 1609.344},
    {"mi", 1609.344},
    {"modified_american_feet", 0.304812253},
    {"modified_american_foot", 0.304812253},
    {"clarke_feet", 0.3047972651},
    {"clarke_foot", 0.3047972651},
    {"indian_feet", 0.3047995142},
    {"indian_foot", 0.3047995142},
}};

// Pairs Imagine's own code with the State Plane zone number that is passed on to GDAL.
struct StatePlaneZone {
    int32_t imagineCode;
    int32_t zone;
};

// Searched in order: the first row with the code wins (code 0 stands for
// zones Imagine has no code for).
constexpr std::array<StatePlaneZone, 140> kStatePlaneZones = {{
    {3101, 101},  {3126, 102},  {3151, 201},  {3176, 202},  {3201, 203},  {3226, 301},
    {3251, 302},  {3276, 401},  {3301, 402},  {3326, 403},  {3351, 404},  {3376, 405},
    {3401, 406},  {3426, 407},  {3451, 501},  {3476, 502},  {3501, 503},  {3526, 600},
    {3551, 700},  {3601, 901},  {3626, 902},  {3576, 903},  {3651, 1001}, {3676, 1002},
    {3701, 1101}, {3726, 1102}, {3751, 1103}, {3776, 1201}, {3801, 1202}, {3826, 1301},
    {3851, 1302}, {3876, 1401}, {3901, 1402}, {3926, 1501}, {3951, 1502}, {3976, 1601},
    {4001, 1602}, {4026, 1701}, {4051, 1702}, {6426, 1703}, {4076, 1801}, {4101, 1802},
    {4126, 1900}, {4151, 2001}, {4176, 2002}, {4201, 2101}, {4226, 2102}, {4251, 2103},
    {6351, 2111}, {6376, 2112}, {6401, 2113}, {4276, 2201}, {4301, 2202}, {4326, 2203},
    {4351, 2301}, {4376, 2302}, {4401, 2401}, {4426, 2402}, {4451, 2403}, {0, 2500},
    {4476, 2501}, {4501, 2502}, {4526, 2503}, {0, 2600},    {4551, 2601}, {4576, 2602},
    {4601, 2701}, {4626, 2702}, {4651, 2703}, {4676, 2800}, {4701, 2900}, {4726, 3001},
    {4751, 3002}, {4776, 3003}, {4801, 3101}, {4826, 3102}, {4851, 3103}, {4876, 3104},
    {4901, 3200}, {4926, 3301}, {4951, 3302}, {4976, 3401}, {5001, 3402}, {5026, 3501},
    {5051, 3502}, {5076, 3601}, {5101, 3602}, {5126, 3701}, {5151, 3702}, {5176, 3800},
    {0, 3900},    {5201, 3901}, {5226, 3902}, {5251, 4001}, {5276, 4002}, {5301, 4100},
    {5326, 4201}, {5351, 4202}, {5376, 4203}, {5401, 4204}, {5426, 4205}, {5451, 4301},
    {5476, 4302}, {5501, 4303}, {5526, 4400}, {5551, 4501}, {5576, 4502}, {5601, 4601},
    {5626, 4602}, {5651, 4701}, {5676, 4702}, {5701, 4801}, {5726, 4802}, {5751, 4803},
    {5776, 4901}, {5801, 4902}, {5826, 4903}, {5851, 4904}, {6101, 5001}, {6126, 5002},
    {6151, 5003}, {6176, 5004}, {6201, 5005}, {6226, 5006}, {6251, 5007}, {6276, 5008},
    {6301, 5009}, {6326, 5010}, {5876, 5101}, {5901, 5102}, {5926, 5103}, {5951, 5104},
    {5976, 5105}, {6001, 5201}, {6026, 5200}, {6076, 5200}, {6051, 5201}, {6051, 5202},
    {0, 5300},    {0, 5400},
}};

} // namespace

// Letter case is ignored, so "Meter" finds the row "meter". A null name or one without a row
// counts as metres, with no sign to the caller that nothing matched.
double zvImagineLinearUnitFactor(const char* name) {
    if (name != nullptr) {
        for (const LinearUnit& unit : kLinearUnits) {
            if (strcasecmp(unit.name, name) == 0) {
                return unit.metres;
            }
        }
    }
    return 1.0;
}

// Gives the zone number for SetStatePlane in applyProjection. A negative value already is a zone
// number with its sign turned, so -101 gives 101 without a search, while the Imagine code 3101
// reaches the same zone through the table.
int32_t zvImagineStatePlaneZone(int32_t imagineZone) {
    if (imagineZone < 0) {
        return -imagineZone;
    }
    // The scan has to be linear: the rows follow the zones and not the codes (3626 stands before
    // 3576), so a binary search by code would miss entries.
    for (const StatePlaneZone& row : kStatePlaneZones) {
        if (row.imagineCode == imagineZone) {
            return row.zone;
        }
    }
    // No row has the code. 0 is not among the zones of the table, so a caller can tell this from a
    // match.
    return 0;
}

} // namespace Zenvarlabs
