/*
 * Draws a fixed list of small pictures in code and hands them out by index or by name. A table of
 * shapes is crossed with a table of sizes: the shape routines paint in design units, and the
 * painter's scale turns these into pixels. List() builds the whole set on first use and keeps it
 * for later lookups. A lookup by name first finds the index, then goes through the range check of
 * the lookup by index.
 */
#include "widgets/brx_pix.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// Every button picture is drawn on a 16 x 16 design grid (16 x 9 for the arrows) and scaled.
constexpr double kDesign = 16.0;
constexpr double kArrowDesignH = 9.0;

struct SizeVariant {
    const char* suffix;
    int square;
    int arrowW;
    int arrowH;
    bool soft;
};

// The order of the rows is part of the index: family f in variant v sits at 1 + 6 * f + v, so
// VidPlyOnJ (f = 3, v = 2) is picture 21. A row added here or in kFamilies also changes the count
// that kCount must hold.
constexpr std::array<SizeVariant, 6> kVariants{{
    {"", 16, 16, 9, false},
    {"L", 19, 20, 11, false},
    {"J", 22, 23, 13, false},
    {"H", 27, 27, 15, true},
    {"E", 33, 33, 18, true},
    {"G", 38, 38, 20, true},
}};

const QColor kBlue(0x1E, 0x4F, 0xD8);
const QColor kRed(0xD8, 0x26, 0x1E);
const QColor kOrange(0xF2, 0x9A, 0x1C);
const QColor kPurple(0x84, 0x2E, 0xB8);
const QColor kBrown(0x8A, 0x52, 0x22);
const QColor kGreen(0x2F, 0x9E, 0x3A);
const QColor kYellow(0xF2, 0xD4, 0x22);

using Painter = void (*)(QPainter&);

struct Family {
    const char* name;
    bool arrow;  // 16 x 9 design
    Painter paint;
};

QPolygonF ArrowheadRight() { return QPolygonF({{3, 2}, {13.5, 8}, {3, 14}}); }

// Maps x to 16 - x, so the arrowhead's tip at 13.5 lands at 2.5 and its back at 3 lands at 13; y
// stays.
QPolygonF Mirrored(const QPolygonF& shape)
{
    return QTransform(-1, 0, 0, 1, kDesign, 0).map(shape);
}

void FillBands(QPainter& p, const QPolygonF& shape, const std::vector<QColor>& colours)
{
    // The bands are horizontal and share the design height: two colours give 8 units each, three
    // give about 5.33. Each is filled 0.01 taller so that rounding leaves no gap before the next.
    const double band = kDesign / double(colours.size());
    QPainterPath clip;
    clip.addPolygon(shape);
    p.setClipPath(clip);
    for (size_t i = 0; i < colours.size(); ++i)
        p.fillRect(QRectF(0, band * double(i), kDesign, band + 0.01), colours[i]);
    p.setClipping(false);
}

void RightBlueRed(QPainter& p) { FillBands(p, ArrowheadRight(), {kBlue, kRed}); }
void LeftBlueRed(QPainter& p) { FillBands(p, Mirrored(ArrowheadRight()), {kBlue, kRed}); }
void RightBrownGreenYellow(QPainter& p) { FillBands(p, ArrowheadRight(), {kBrown, kGreen, kYellow}); }
void LeftBrownGreenYellow(QPainter& p) { FillBands(p, Mirrored(ArrowheadRight()), {kBrown, kGreen, kYellow}); }

void PlayOff(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawPolygon(QPolygonF({{4, 2}, {13.5, 8}, {4, 14}}));
}

void PlayOn(QPainter& p)
{
    // The orange square has to come first, as PlayOff paints its triangle over it.
    p.fillRect(QRectF(0, 0, kDesign, kDesign), kOrange);
    PlayOff(p);
}

void Stop(QPainter& p) { p.fillRect(QRectF(3, 3, 10, 10), kRed); }

void Reset(QPainter& p)
{
    QPen pen(kPurple, 2.2, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF ring(3, 3, 10, 10);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arcs
    // cover 20 to 160 and 200 to 340 degrees, which leaves a gap of 40 degrees on each side, where
    // the arrowheads go.
    p.drawArc(ring, 20 * 16, 140 * 16);
    p.drawArc(ring, 200 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kPurple);
    p.drawPolygon(QPolygonF({{12.5, 1.5}, {15.5, 6.5}, {10, 6.5}}));
    p.drawPolygon(QPolygonF({{3.5, 14.5}, {0.5, 9.5}, {6, 9.5}}));
}

void GreenArrow(QPainter& p, bool right)
{
    QTransform flip = right ? QTransform() : QTransform(-1, 0, 0, 1, kDesign, 0);
    // Passing true combines the flip with the scale already set by DrawFamily; replacing that
    // scale would draw the arrow at design size.
    p.setTransform(flip, true);
    p.fillRect(QRectF(1, 3.5, 9, 2), kOrange);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawPolygon(QPolygonF({{9, 0}, {15.5, kArrowDesignH / 2}, {9, kArrowDesignH}}));
}

void ArrowLeft(QPainter& p) { GreenArrow(p, false); }
void ArrowRight(QPainter& p) { GreenArrow(p, true); }

constexpr std::array<Family, 10> kFamilies{{
    {"rightRnBRB", false, RightBlueRed},
    {"leftRnBRB", false, LeftBlueRed},
    {"VidPlyOf", false, PlayOff},
    {"VidPlyOn", false, PlayOn},
    {"VidStop", false, Stop},
    {"VidReset", false, Reset},
    {"leftRnBGY", false, LeftBrownGreenYellow},
    {"rightRnBGY", false, RightBrownGreenYellow},
    {"ArrLfGr", true, ArrowLeft},
    {"ArrRtGr", true, ArrowRight},
}};

struct Entry {
    std::string name;
    QImage image;
    QPoint hotSpot;
};

QImage Blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

QImage DrawFamily(const Family& family, const SizeVariant& variant)
{
    const int w = family.arrow ? variant.arrowW : variant.square;
    const int h = family.arrow ? variant.arrowH : variant.square;
    QImage image = Blank(w, h);
    QPainter p(&image);
    // The small sizes keep hard edges (alpha 0 or 255); the large ones are drawn smooth.
    p.setRenderHint(QPainter::Antialiasing, variant.soft);
    // The axes scale separately: an arrow in variant G gets 38 / 16 = 2.375 across and 20 / 9,
    // about 2.22, down.
    p.scale(double(w) / kDesign, double(h) / (family.arrow ? kArrowDesignH : kDesign));
    family.paint(p);
    p.end();
    if (!variant.soft)
        image = image.convertToFormat(QImage::Format_ARGB32);
    return image;
}

QImage DrawIcon()
{
    constexpr int kSize = 32;
    constexpr int kPetals = 8;
    QImage image = Blank(kSize, kSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(16, 15.5);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < kPetals; ++i) {
        // Without save and restore the turns of 45 degrees would add up from petal to petal.
        p.save();
        p.rotate(360.0 / kPetals * i);
        p.setBrush(i % 2 ? kBlue : kRed);
        p.drawEllipse(QRectF(-3.2, -15, 6.4, 14));
        p.restore();
    }
    p.setBrush(kYellow);
    p.drawEllipse(QRectF(-3.5, -3.5, 7, 7));
    return image;
}

QImage DrawEmptyPointer()
{
    QImage image = Blank(32, 32);
    // One nearly invisible pixel keeps window systems from treating the pointer as missing.
    image.setPixelColor(15, 14, QColor(9, 9, 9, 24));
    return image;
}

std::vector<Entry> BuildList()
{
    std::vector<Entry> list;
    list.reserve(BrxPix::kCount);
    list.push_back({"QuoIcon", DrawIcon(), {16, 15}});
    for (const Family& family : kFamilies)
        for (const SizeVariant& variant : kVariants)
            list.push_back({std::string(family.name) + variant.suffix, DrawFamily(family, variant), {}});
    list.push_back({"emptycur", DrawEmptyPointer(), {15, 14}});
    list.push_back({"Trans", Blank(4, 4), {}});
    return list;
}

const std::vector<Entry>& List()
{
    // call_once lets one thread fill the list while others wait. The list is not changed
    // afterwards, so references into it stay valid.
    static std::once_flag once;
    static std::vector<Entry> list;
    std::call_once(once, [] { list = BuildList(); });
    return list;
}

}  // namespace

namespace BrxPix {

QImage Get(int index)
{
    // kCount stands in for the list's size, so the two must agree: 1 icon + 10 families * 6 sizes
    // + 2 = 63. The -1 of an unknown name also ends here, as a null image.
    if (index < 0 || index >= kCount)
        return {};
    return List()[size_t(index)].image;
}

QImage Get(const std::string& name) { return Get(BrxPixGet(name)); }

QPoint HotSpot(int index)
{
    if (index < 0 || index >= kCount)
        return {};
    return List()[size_t(index)].hotSpot;
}

std::string Name(int index)
{
    if (index < 0 || index >= kCount)
        return {};
    return List()[size_t(index)].name;
}

}  // namespace BrxPix

int BrxPixGet(const std::string& name)
{
    const auto& list = List();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return int(i);
    return -1;
}
