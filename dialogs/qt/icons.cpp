/*
 * Paints the dialogs' own icons with QPainter and finds the desktop's icon for a file name.
 * OwnIcon looks its name up in kPictures, and Draw runs that row's function on a painter scaled
 * from the 32-unit grid, once per size, so no size is stretched from another. The file type
 * functions ask the MIME database, then the icon theme, and then fall back. Pixmaps need the Qt
 * application to exist before OwnIcon is called.
 */
#include "icons.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

#include <array>
#include <cmath>

namespace velm::dialogs::qt {
namespace {

// Every picture is drawn on a 32 by 32 grid and scaled to the size asked for.
const QColor kInk(40, 40, 40);
const QColor kPaper(250, 250, 245);
const QColor kArrow(30, 110, 200);
const QColor kGo(40, 150, 60);

void Envelope(QPainter& p, QRectF box) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawRect(box);
    QPainterPath flap;
    flap.moveTo(box.topLeft());
    flap.lineTo(box.center().x(), box.top() + box.height() * 0.55);
    flap.lineTo(box.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

// A thick arrow from `from` to `to`, its head at `to`.
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& color) {
    p.setPen(QPen(color, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    // `along` is the shaft's unit vector, so `from` and `to` must differ: equal points would
    // divide by zero. `across` is the same vector turned by a quarter.
    const QPointF along = (to - from) / std::hypot((to - from).x(), (to - from).y());
    const QPointF across(-along.y(), along.x());
    QPolygonF head;
    // The tip lies 3 units past `to`, the back corners 5 behind it and 5 to either side. Send's
    // arrow to (27, 24) gets its tip at (30, 24) and corners at (22, 29) and (22, 19).
    head << to + along * 3 << to - along * 5 + across * 5 << to - along * 5 - across * 5;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(head);
}

void Page(QPainter& p, QRectF box) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawRect(box);
    p.setPen(QPen(QColor(120, 120, 120), 1));
    // The ruled lines stop 2 units short of the lower edge: a box from 3 to 23 gets them at 7, 11,
    // 15 and 19.
    for (qreal y = box.top() + 4; y < box.bottom() - 2; y += 4) {
        p.drawLine(QPointF(box.left() + 3, y), QPointF(box.right() - 3, y));
    }
}

void Message(QPainter& p) {
    Envelope(p, {3, 7, 26, 18});
}

void Send(QPainter& p) {
    Envelope(p, {2, 9, 20, 14});
    Arrow(p, {14, 24}, {27, 24}, kGo);
}

void Attach(QPainter& p) {
    QPainterPath clip;
    clip.moveTo(12, 26);
    clip.lineTo(12, 8);
    // Qt's angles run counter-clockwise, so a sweep of -180 from 180 goes over the top, from (12,
    // 8) to (22, 8). Both arcs begin where the path already stands, which avoids a joining line.
    clip.arcTo(12, 3, 10, 10, 180, -180);
    clip.lineTo(22, 24);
    clip.arcTo(14, 20, 8, 8, 0, -180);
    clip.lineTo(14, 10);
    p.setPen(QPen(QColor(90, 90, 110), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
}

void Cut(QPainter& p) {
    p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 4), QPointF(20, 20));
    p.drawLine(QPointF(22, 4), QPointF(12, 20));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(200, 40, 40), 2.5));
    p.drawEllipse(QPointF(10, 24), 4.5, 4.5);
    p.drawEllipse(QPointF(22, 24), 4.5, 4.5);
}

void Copy(QPainter& p) {
    Page(p, {4, 3, 16, 20});
    // Painted second, so that it covers the lower right part of the first page.
    Page(p, {12, 9, 16, 20});
}

void Paste(QPainter& p) {
    p.setPen(QPen(QColor(110, 70, 30), 1.5));
    p.setBrush(QColor(180, 130, 70));
    p.drawRoundedRect(QRectF(5, 5, 22, 25), 2, 2);
    Page(p, {9, 10, 14, 17});
    // Just the brush changes here: the clip is outlined with the thin grey pen that Page left set.
    p.setBrush(QColor(150, 150, 150));
    p.drawRect(QRectF(11, 3, 10, 5));
}

void Undo(QPainter& p) {
    QPainterPath turn;
    turn.moveTo(9, 12);
    turn.cubicTo(QPointF(18, 4), QPointF(30, 12), QPointF(24, 24));
    p.setPen(QPen(kArrow, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(turn);
    QPolygonF head;
    head << QPointF(4, 15) << QPointF(12, 6) << QPointF(14, 17);
    p.setPen(Qt::NoPen);
    p.setBrush(kArrow);
    p.drawPolygon(head);
}

void HighImportance(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 30, 30));
    p.drawRoundedRect(QRectF(13, 3, 6, 18), 3, 3);
    p.drawEllipse(QPointF(16, 27), 3.2, 3.2);
}

void NormalImportance(QPainter& p) {
    p.setPen(QPen(QColor(110, 110, 110), 2));
    p.setBrush(QColor(225, 225, 225));
    p.drawEllipse(QPointF(16, 16), 9, 9);
}

void LowImportance(QPainter& p) {
    Arrow(p, {16, 3}, {16, 24}, kArrow);
}

void Reply(QPainter& p) {
    Envelope(p, {8, 9, 21, 15});
    Arrow(p, {18, 26}, {5, 26}, kArrow);
}

void ReplyAll(QPainter& p) {
    Envelope(p, {8, 7, 21, 15});
    Arrow(p, {20, 24}, {8, 24}, kArrow);
    Arrow(p, {14, 29}, {3, 29}, kArrow);
}

void Forward(QPainter& p) {
    Envelope(p, {3, 9, 21, 15});
    Arrow(p, {14, 26}, {27, 26}, kArrow);
}

struct OwnPicture {
    std::string_view name;
    void (*draw)(QPainter&);
};

// The size is written by hand, and a number larger than the rows would leave entries whose draw is
// null. A new picture needs a row here and an element in kNames.
constexpr std::array<OwnPicture, 13> kPictures = {{
    {"MsgDlgIcon", Message},
    {"SendIcon", Send},
    {"AttachIcon", Attach},
    {"CutIcon", Cut},
    {"CopyIcon", Copy},
    {"PasteIcon", Paste},
    {"UndoIcon", Undo},
    {"HighImpIcon", HighImportance},
    {"NormImpIcon", NormalImportance},
    {"LowImpIcon", LowImportance},
    {"ReplyIcon", Reply},
    {"ReplyAllIcon", ReplyAll},
    {"ForwardIcon", Forward},
}};

// An array of its own because OwnIconNames returns a span, which needs the names side by side in
// storage that outlives the call.
constexpr std::array<std::string_view, 13> kNames = {
    kPictures[0].name,  kPictures[1].name, kPictures[2].name,  kPictures[3].name,
    kPictures[4].name,  kPictures[5].name, kPictures[6].name,  kPictures[7].name,
    kPictures[8].name,  kPictures[9].name, kPictures[10].name, kPictures[11].name,
    kPictures[12].name,
};

QPixmap Draw(void (*draw)(QPainter&), int size) {
    QPixmap pixmap(size, size);
    // A new pixmap's pixels are undefined, so the background has to be cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dividing by 32.0 keeps the fraction: 16 gives 0.5 and 48 gives 1.5, where whole numbers
    // would give 0 and 1.
    painter.scale(size / 32.0, size / 32.0);
    draw(painter);
    return pixmap;
}

} // namespace

std::span<const std::string_view> OwnIconNames() {
    return kNames;
}

QIcon OwnIcon(std::string_view name) {
    for (const OwnPicture& picture : kPictures) {
        if (picture.name != name) continue;
        QIcon icon;
        for (int size : {16, 32, 48})
            icon.addPixmap(Draw(picture.draw, size));
        return icon;
    }
    return {};
}

QString FileTypeIconName(const QString& file_name) {
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(file_name, QMimeDatabase::MatchExtension);
    // An unknown extension still gives a valid type, application/octet-stream, hence the separate
    // test for it below.
    if (type.isValid()) {
        if (QIcon::hasThemeIcon(type.iconName())) return type.iconName();
        if (QIcon::hasThemeIcon(type.genericIconName())) return type.genericIconName();
        // No theme to ask: the type's own name still says what the file is.
        if (type.name() != "application/octet-stream") return type.iconName();
    }
    return "text-x-generic";
}

QIcon FileTypeIcon(const QString& file_name) {
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(file_name, QMimeDatabase::MatchExtension);
    // FileTypeIconName is not used here, since it may return a name that the theme lacks; here a
    // name counts only when the theme has it.
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    }
    QIcon icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

} // namespace velm::dialogs::qt
