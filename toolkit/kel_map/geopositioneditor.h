#pragma once
// The variant editor of geo positions (NBGeoPosition): a line with the
// position's text form (geopositiontext.h) and a button that opens a map to
// pick the point, showing the place name of the picked point. Registered
// for the type when the map library loads, so property sheets and value
// trees get it from NBVariantEditorBase::createEditor.

#include <kel/nbvarianteditorbase.h>
#include <kel_map/kel_map_export.h>
#include <neb/nbgeoposition.h>

class Ui_GeoPosition;

namespace NBVariantEditors {

class KEL_MAP_EXPORT GeoPosition : public NBVariantEditorBase
{
    Q_OBJECT

public:
    GeoPosition();
    ~GeoPosition() override;

    void setValue(const NBVariant &value) override;
    NBVariant value() const override;
    // NBValueTree::Attribute::readOnly (bool): a read-only line and no map
    // button; absent, the state stays.
    void applyAttributes(const Attributes &attributes) override;

    // Opens the map dialog (what the button does); true when it was
    // closed with OK.
    bool selectOnMap();

    // Registers the type, its text conversions and this editor; done when
    // the library loads.
    static bool registerEditor();

private:
    NBGeoPosition m_position;
    Ui_GeoPosition *m_form;
};

}  // namespace NBVariantEditors
