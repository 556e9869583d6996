/*
 * Edits one geo position as text or by a click on a map. The text line holds the value: setValue
 * writes it, value() parses it back, and the map dialog starts from value() and ends in setValue.
 * Each map click moves the marker and replaces the pending place-name lookup with a new one.
 */
#include "geopositioneditor.h"

#include "geopositiontext.h"
#include "mapitems.h"
#include "mapview.h"
#include "nbqtgeo.h"
#include "osmgeocoding.h"
#include "ui_geoposition.h"
#include "ui_geopositionmap.h"

#include <kel/keldisplay.h>
#include <neb/nbvaluetree.h>

#include <QDialog>
#include <QGeoCoordinate>
#include <QHBoxLayout>
#include <QPointer>

namespace NBVariantEditors {

GeoPosition::GeoPosition()
    : m_form(new Ui_GeoPosition)
{
    auto *container = new QWidget(this);
    m_form->setupUi(container);
    editorLayout()->addWidget(container);
    connect(m_form->buttonMap, &QToolButton::clicked, this, [this] { selectOnMap(); });
}

GeoPosition::~GeoPosition()
{
    delete m_form;
}

void GeoPosition::setValue(const NBVariant &value)
{
    NBVariantEditorBase::setValue(value);
    m_position = value.value<NBGeoPosition>();
    m_form->line->setText(value.toString());
}

NBVariant GeoPosition::value() const
{
    // Parsed from the line on each call, so typed edits count at once; text that does not parse
    // gives (0, 0, 0).
    return NBVariant(QVariant::fromValue(GeoPositionText::fromText(m_form->line->text())));
}

void GeoPosition::applyAttributes(const Attributes &attributes)
{
    NBVariantEditorBase::applyAttributes(attributes);
    const bool readOnly =
        attributes.value(NBValueTree::Attribute::readOnly, NBVariant(m_form->line->isReadOnly())).toBool();
    m_form->line->setReadOnly(readOnly);
    m_form->buttonMap->setVisible(!readOnly);
}

bool GeoPosition::selectOnMap()
{
    QDialog dialog;
    Ui_GeoPositionMap form;
    form.setupUi(&dialog);
    // The place name comes from an outside service: never read as markup.
    form.label->setTextFormat(Qt::PlainText);

    const NBGeoPosition current = value().value<NBGeoPosition>();
    const QGeoCoordinate start = NB2QGeoPosition(current);
    form.map->setCenter(QPointF(start.latitude(), start.longitude()));

    // The image's bottom centre marks the point: a pixmap of 60 by 90 spans x -30 to 30 and y -90
    // to 0 before scaling.
    auto *marker = new MapItemImage(QPixmap(QStringLiteral(":/icons/location.png")));
    marker->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    const double k = 0.333 * appScale(this);
    marker->setScale(QPointF(k, k));
    marker->setPosition(form.map->center());
    form.map->addItem(marker);

    // A QPointer turns null when the result object is deleted, so the checks below do not touch a
    // dead lookup.
    QPointer<OSMGeocodingResult> running;
    connect(form.map, &MapView::mapClicked, this, [&, marker](const QPointF &coordinate) {
        marker->setPosition(coordinate);
        if (running)
            running->abort();
        running = OSMGeocoding::queue(coordinate);
        form.label->setText(QStringLiteral("-"));
        if (running)
            connect(running.data(), &OSMGeocodingResult::ready, &dialog, [&](OSMGeocodingResult *result) {
                form.label->setText(result->displayName());
                running = nullptr;
            });
    });
    // Sent by hand, after the connect, so the starting point gets its place name by the same path
    // as a click.
    emit form.map->mapClicked(form.map->center());

    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The ready handler writes to this dialog's label, so a pending lookup is dropped before the
    // dialog goes.
    if (running)
        running->abort();
    if (accepted) {
        // Only the point is picked on the map: the height stays.
        const QPointF at = marker->position();
        const NBGeoPosition picked(NBVector<double>{at.x(), at.y(), current.height()},
                                   NBGeoPosition::Geodetic, NBEllipsoidModel::WGS84Ellipsoid());
        setValue(NBVariant(QVariant::fromValue(picked)));
    }
    return accepted;
}

bool GeoPosition::registerEditor()
{
    static const bool done = [] {
        // The type comes first: its id is the key the editor is registered under.
        const int type = GeoPositionText::registerType();
        return NBVariantEditorBase::registerEditor(type, [] { return new GeoPosition; });
    }();
    return done;
}

}  // namespace NBVariantEditors

namespace {
void registerAtLoad()
{
    NBVariantEditors::GeoPosition::registerEditor();
}
}  // namespace
Q_CONSTRUCTOR_FUNCTION(registerAtLoad)
