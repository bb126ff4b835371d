/*
 * Draws the icons of the program's actions with QPainter strokes and fills. ActionIcon looks an
 * action's name up in a table of painter functions and hands the matching function to PaintedIcon,
 * which turns it into a QIcon. A name the table does not hold gets an empty QIcon. Page and
 * Cylinder are shared helpers that several painters call first and then draw over. Pen and brush
 * carry over from one drawing step to the next, so each painter sets them before it strokes or
 * fills anything.
 */
#include "app/ActionIcons.h"

#include <QPainter>
#include <QPainterPath>

#include <map>

#include "app/PaintedIcon.h"

namespace kvq {

namespace {

// The dark outline colour used by Page and by the line work of several icons.
const QColor kInk(50, 60, 80);

// Leaves the 1-wide kInk pen and the fill set, so callers that draw lines next set their own pen
// first. Graph and List pass plain white in place of the near-white default.
void Page(QPainter& p, QRectF r, QColor fill = QColor(252, 252, 255)) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(fill);
  p.drawRect(r);
}

// The back is drawn first and the lighter flap second, so the flap covers the back's lower part;
// swapping the two hides the flap.
void Folder(QPainter& p) {
  p.setPen(QPen(QColor(150, 110, 20), 1));
  p.setBrush(QColor(245, 200, 80));
  QPainterPath back;
  back.moveTo(1.5, 13.5);
  back.lineTo(1.5, 3.5);
  back.lineTo(6, 3.5);
  back.lineTo(7.5, 5);
  back.lineTo(13.5, 5);
  back.lineTo(13.5, 13.5);
  back.closeSubpath();
  p.drawPath(back);
  p.setBrush(QColor(252, 222, 120));
  QPainterPath flap;
  flap.moveTo(1.5, 13.5);
  flap.lineTo(4, 7.5);
  flap.lineTo(15, 7.5);
  flap.lineTo(13.5, 13.5);
  flap.closeSubpath();
  p.drawPath(flap);
}

// Body, label and shutter are drawn in that order, so each later rectangle lies on top of the
// body.
void Disk(QPainter& p) {
  p.setPen(QPen(QColor(30, 50, 110), 1));
  p.setBrush(QColor(70, 110, 200));
  p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(4, 1.5, 8, 5));
  p.setBrush(QColor(200, 200, 210));
  p.drawRect(QRectF(4.5, 9.5, 7, 5));
}

// The caps are a quarter of the height. For Connect's 8 by 12 rectangle, cap is 3, so the sides
// run from top + 1.5 to bottom - 1.5. The arc sweeps from 180 to 360 degrees, which is the lower
// half of the bottom ellipse. The lighter top ellipse is drawn last so it covers the body's upper
// edge.
void Cylinder(QPainter& p, QRectF r, QColor fill) {
  const qreal cap = r.height() / 4;
  p.setPen(QPen(fill.darker(170), 1));
  p.setBrush(fill);
  QPainterPath body;
  body.moveTo(r.left(), r.top() + cap / 2);
  body.lineTo(r.left(), r.bottom() - cap / 2);
  body.arcTo(QRectF(r.left(), r.bottom() - cap, r.width(), cap), 180, 180);
  body.lineTo(r.right(), r.top() + cap / 2);
  p.drawPath(body);
  p.setBrush(fill.lighter(130));
  p.drawEllipse(QRectF(r.left(), r.top(), r.width(), cap));
}

// The cylinder sits on the left. A green shaft with two barbs meets at (14.5, 8) to form an arrow
// pointing right.
void Connect(QPainter& p) {
  Cylinder(p, QRectF(1.5, 2, 8, 12), QColor(90, 150, 210));
  p.setPen(QPen(QColor(20, 130, 40), 1.8));
  p.drawLine(QPointF(9, 8), QPointF(14.5, 8));
  p.drawLine(QPointF(12, 5.5), QPointF(14.5, 8));
  p.drawLine(QPointF(12, 10.5), QPointF(14.5, 8));
}

void Export(QPainter& p) {
  Page(p, QRectF(1.5, 1.5, 9, 13));
  p.setPen(QPen(QColor(150, 150, 160), 1));
  // These are the page's three grey text lines. The orange arrow after them overlaps the page's
  // lower right corner.
  for (qreal y : {4.5, 7.0, 9.5}) p.drawLine(QPointF(3, y), QPointF(8.5, y));
  p.setPen(QPen(QColor(200, 90, 20), 1.8));
  p.drawLine(QPointF(7, 11), QPointF(14.5, 11));
  p.drawLine(QPointF(12, 8.5), QPointF(14.5, 11));
  p.drawLine(QPointF(12, 13.5), QPointF(14.5, 11));
}

void Printer(QPainter& p) {
  // The paper on top is drawn before the body, so the body hides its lower part. The output sheet
  // is drawn after the body, so it lies in front of it.
  Page(p, QRectF(4.5, 1.5, 7, 5));
  p.setPen(QPen(kInk, 1));
  p.setBrush(QColor(170, 175, 190));
  p.drawRoundedRect(QRectF(1.5, 6, 13, 6), 1, 1);
  Page(p, QRectF(4.5, 10, 7, 4.5));
  p.setPen(QPen(QColor(40, 180, 60), 1.5));
  // With a 1.5-wide pen, the single point shows as a small green lamp.
  p.drawPoint(QPointF(12.5, 8));
}

void Copy(QPainter& p) {
  Page(p, QRectF(1.5, 1.5, 8, 10));
  Page(p, QRectF(6, 4.5, 8, 10));
  p.setPen(QPen(QColor(150, 150, 160), 1));
  for (qreal y : {7.5, 9.5, 11.5}) p.drawLine(QPointF(7.5, y), QPointF(12.5, y));
}

void Refresh(QPainter& p) {
  p.setPen(QPen(QColor(20, 120, 60), 2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // drawArc takes sixteenths of a degree. Starting at 60 degrees and sweeping 270 ends at 330,
  // which leaves a 90 degree gap at the upper right where the arrowhead sits.
  p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 270 * 16);
  p.setBrush(QColor(20, 120, 60));
  // With no pen, the arrowhead is only filled, so no outline thickens its tip.
  p.setPen(Qt::NoPen);
  QPainterPath head;
  head.moveTo(9, 0.5);
  head.lineTo(13.5, 3.5);
  head.lineTo(8.5, 6);
  head.closeSubpath();
  p.drawPath(head);
}

void Graph(QPainter& p) {
  Page(p, QRectF(1.5, 1.5, 13, 13), Qt::white);
  p.setPen(QPen(QColor(210, 40, 40), 1.5));
  p.drawPolyline(QPolygonF({QPointF(3, 11), QPointF(6, 7), QPointF(8.5, 9), QPointF(13, 3.5)}));
  p.setPen(QPen(QColor(40, 90, 200), 1.2));
  p.drawPolyline(QPolygonF({QPointF(3, 6), QPointF(7, 12), QPointF(10, 10), QPointF(13, 12)}));
}

void List(QPainter& p) {
  Page(p, QRectF(1.5, 1.5, 13, 13), Qt::white);
  p.setPen(QPen(QColor(120, 130, 150), 1));
  // fillRect ignores the pen, so the header band has no border; the grid lines drawn after it
  // cross over it.
  p.fillRect(QRectF(2, 2, 12, 3), QColor(190, 205, 230));
  for (qreal y : {5.5, 8.5, 11.5}) p.drawLine(QPointF(2, y), QPointF(14, y));
  p.drawLine(QPointF(6.5, 2), QPointF(6.5, 14));
}

void Station(QPainter& p) {
  p.setPen(QPen(QColor(20, 110, 40), 1.6));
  p.drawLine(QPointF(8, 2.5), QPointF(3.5, 14.5));
  p.drawLine(QPointF(8, 2.5), QPointF(12.5, 14.5));
  p.drawLine(QPointF(5.5, 9), QPointF(10.5, 9));
  p.setPen(QPen(QColor(40, 90, 200), 1.2));
  p.setBrush(Qt::NoBrush);
  // The arc spans 30 to 150 degrees above the mast. The red dot drawn last with no pen covers the
  // mast's apex.
  p.drawArc(QRectF(3, 0, 10, 6), 30 * 16, 120 * 16);
  p.setBrush(QColor(220, 40, 40));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(8, 2.5), 1.6, 1.6);
}

void Sensor(QPainter& p) {
  p.setPen(QPen(QColor(150, 80, 0), 1));
  p.setBrush(QColor(250, 245, 230));
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  p.setPen(QPen(QColor(150, 80, 0), 0.8));
  // There are five ticks at -135, -67.5, 0, 67.5 and 135 degrees around the centre (8, 8). Each
  // tick runs from radius 4 to 5.5.
  for (int i = 0; i < 5; ++i) {
    // save and restore undo each pass's translate and rotate, so the rotations do not add up from
    // one tick to the next.
    p.save();
    p.translate(8, 8);
    p.rotate(-135 + i * 67.5);
    p.drawLine(QPointF(0, -5.5), QPointF(0, -4));
    p.restore();
  }
  p.setPen(QPen(QColor(210, 40, 40), 1.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(8, 8), QPointF(11, 4.5));
  p.setBrush(kInk);
  p.setPen(Qt::NoPen);
  // The hub is drawn after the needle so it covers the needle's inner end.
  p.drawEllipse(QPointF(8, 8), 1.3, 1.3);
}

void Funnel(QPainter& p) {
  p.setPen(QPen(QColor(60, 60, 120), 1));
  p.setBrush(QColor(120, 150, 230));
  QPainterPath f;
  f.moveTo(1.5, 2.5);
  f.lineTo(14.5, 2.5);
  f.lineTo(9.5, 8.5);
  f.lineTo(9.5, 14);
  f.lineTo(6.5, 12.5);
  f.lineTo(6.5, 8.5);
  f.closeSubpath();
  p.drawPath(f);
}

void Help(QPainter& p) {
  p.setPen(QPen(QColor(20, 70, 160), 1));
  p.setBrush(QColor(50, 110, 210));
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  // The font starts from the painter's current font. It is set to 11 pixels and bold so the "?"
  // fills the circle.
  QFont font = p.font();
  font.setPixelSize(11);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, QStringLiteral("?"));
}

void Clear(QPainter& p) {
  p.setPen(QPen(QColor(190, 40, 40), 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(4, 4), QPointF(12, 12));
  p.drawLine(QPointF(12, 4), QPointF(4, 12));
}

void Tree(QPainter& p) {
  p.setPen(QPen(kInk, 1));
  // The connector lines are drawn before the boxes, so the filled boxes cover their ends.
  p.drawLine(QPointF(4, 4), QPointF(4, 12.5));
  p.drawLine(QPointF(4, 8), QPointF(8, 8));
  p.drawLine(QPointF(4, 12.5), QPointF(8, 12.5));
  p.setBrush(QColor(90, 150, 210));
  p.drawRect(QRectF(1.5, 1.5, 5, 4));
  p.drawRect(QRectF(8, 6, 6, 4));
  p.drawRect(QRectF(8, 10.5, 6, 4));
}

// The graph's commands.
void Axes(QPainter& p) {
  // There are two panes on one vertical axis, split by the line at y = 7.5. The red series is in
  // the upper pane and the green one in the lower.
  p.setPen(QPen(kInk, 1.2));
  p.drawLine(QPointF(3, 1.5), QPointF(3, 14.5));
  p.drawLine(QPointF(3, 7.5), QPointF(14.5, 7.5));
  p.drawLine(QPointF(3, 14.5), QPointF(14.5, 14.5));
  p.setPen(QPen(QColor(200, 40, 40), 1.4));
  p.drawPolyline(QPolygonF({QPointF(4, 6), QPointF(7, 3), QPointF(10, 5), QPointF(14, 2)}));
  p.setPen(QPen(QColor(30, 120, 40), 1.4));
  p.drawPolyline(QPolygonF({QPointF(4, 12), QPointF(8, 13), QPointF(11, 10), QPointF(14, 11)}));
}

void Snap(QPainter& p) {
  p.setPen(QPen(QColor(30, 60, 170), 1.4));
  p.drawPolyline(QPolygonF({QPointF(1.5, 12), QPointF(5, 7), QPointF(9, 9), QPointF(14.5, 3)}));
  p.setPen(QPen(kInk, 1, Qt::DashLine));
  // The dashed cursor at x = 9 crosses the curve at (9, 9), where the yellow dot marks the snapped
  // point.
  p.drawLine(QPointF(9, 1), QPointF(9, 15));
  p.setPen(QPen(QColor(200, 40, 40), 1.2));
  p.setBrush(QColor(250, 210, 60));
  p.drawEllipse(QPointF(9, 9), 2.5, 2.5);
}

void Markers(QPainter& p) {
  p.setPen(QPen(QColor(30, 60, 170), 1.2));
  const QPointF pts[] = {QPointF(2.5, 12), QPointF(6.5, 6), QPointF(10, 9), QPointF(13.5, 3.5)};
  // The count 4 matches the pts array. Each point then gets a white square of side 3.6 centred on
  // it.
  p.drawPolyline(pts, 4);
  p.setBrush(Qt::white);
  for (const QPointF& c : pts) p.drawRect(QRectF(c.x() - 1.8, c.y() - 1.8, 3.6, 3.6));
}

void Sliders(QPainter& p) {
  p.setPen(QPen(kInk, 1.2));
  for (qreal y : {4.0, 8.0, 12.0}) p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
  p.setBrush(QColor(90, 150, 210));
  // Each knob is 4 high and centred on its track; for example, the first spans 2 to 6 around y =
  // 4.
  p.drawRect(QRectF(9, 2, 3, 4));
  p.drawRect(QRectF(3.5, 6, 3, 4));
  p.drawRect(QRectF(7, 10, 3, 4));
}

void Styles(QPainter& p) {
  const QColor colours[] = {QColor(200, 40, 40), QColor(30, 130, 40), QColor(30, 60, 170)};
  for (int i = 0; i < 3; ++i) {
    // Pen widths are 1, 2 and 3 on lines at y = 3.5, 8 and 12.5.
    p.setPen(QPen(colours[i], 1.0 + i));
    p.drawLine(QPointF(2, 3.5 + 4.5 * i), QPointF(14, 3.5 + 4.5 * i));
  }
}

void SelectPoints(QPainter& p) {
  p.setPen(QPen(kInk, 1, Qt::DashLine));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(1.5, 1.5, 10, 9));
  p.setPen(QPen(QColor(200, 40, 40), 1.3));
  // Each marker is an asterisk of four strokes. The diagonal offsets of 1.4 make the diagonals
  // about as long as the 2-unit arms.
  for (const QPointF& c : {QPointF(4.5, 5), QPointF(8.5, 7.5)}) {
    p.drawLine(c - QPointF(2, 0), c + QPointF(2, 0));
    p.drawLine(c - QPointF(0, 2), c + QPointF(0, 2));
    p.drawLine(c - QPointF(1.4, 1.4), c + QPointF(1.4, 1.4));
    p.drawLine(c - QPointF(1.4, -1.4), c + QPointF(1.4, -1.4));
  }
  p.setPen(QPen(kInk, 1));
  p.setBrush(Qt::white);
  // The pointer polygon is drawn last so it lies over the selection box.
  p.drawPolygon(QPolygonF({QPointF(10, 9), QPointF(10, 15.5), QPointF(11.8, 13.6), QPointF(14.5, 14)}));
}

void Pencil(QPainter& p) {
  p.setPen(QPen(QColor(120, 80, 20), 1));
  p.setBrush(QColor(245, 200, 80));
  // The body, the pink end at the upper right, and the dark tip at the lower left are drawn in
  // that order.
  p.drawPolygon(QPolygonF({QPointF(3, 11), QPointF(11, 3), QPointF(13, 5), QPointF(5, 13)}));
  p.setBrush(QColor(240, 150, 150));
  p.drawPolygon(QPolygonF({QPointF(11, 3), QPointF(12.5, 1.5), QPointF(14.5, 3.5), QPointF(13, 5)}));
  p.setBrush(kInk);
  p.drawPolygon(QPolygonF({QPointF(3, 11), QPointF(5, 13), QPointF(1.5, 14.5)}));
}

}  // namespace

QIcon ActionIcon(const QString& actionName) {
  // The table is built once, on the first call. Its keys are action names, matched exactly and
  // case-sensitively.
  static const std::map<QString, void (*)(QPainter&)> painters{
      {QStringLiteral("OpenSensorFile"), Folder},
      {QStringLiteral("SaveSensorFile"), Disk},
      {QStringLiteral("Connect1"), Connect},
      {QStringLiteral("actExport"), Export},
      {QStringLiteral("actPrint"), Printer},
      {QStringLiteral("actCopy"), Copy},
      {QStringLiteral("RefreshTreeView"), Refresh},
      {QStringLiteral("actRetrieveDataToGraph"), Graph},
      {QStringLiteral("actRetrieveDataToList"), List},
      {QStringLiteral("actRetrieveStation"), Station},
      {QStringLiteral("actRetrieveSensor"), Sensor},
      {QStringLiteral("actApplyFilter"), Funnel},
      {QStringLiteral("actHelpIndex"), Help},
      {QStringLiteral("actClearData"), Clear},
      {QStringLiteral("actViewLeftTree"), Tree},
      {QStringLiteral("actShowAxes"), Axes},
      {QStringLiteral("actShowSnap"), Snap},
      {QStringLiteral("actPointer"), Markers},
      {QStringLiteral("actOptions"), Sliders},
      {QStringLiteral("actEdit"), Styles},
      {QStringLiteral("actSelect"), SelectPoints},
      {QStringLiteral("actModify"), Pencil},
  };
  // painted afresh each time: the window asks once per action
  const auto p = painters.find(actionName);
  // An unknown name gives a null QIcon rather than a fallback picture.
  return p == painters.end() ? QIcon() : PaintedIcon(p->second);
}

}  // namespace kvq
