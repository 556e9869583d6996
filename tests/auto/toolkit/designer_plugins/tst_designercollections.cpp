// The toolkit libraries' Qt Designer collections as Designer loads them:
// each library file from the build's plug-in folder with its metadata, the
// widgets it lists with their descriptions, and what the previews show.

#include <common/httppeer.h>
#include <common/maptiles.h>
#include <common/scratchhome.h>
#include <kel/graphic.h>
#include <kel_map/mapsettings.h>
#include <kel_touch_widgets/touchbuttframe.h>
#include <kel_touch_widgets/touchbutton.h>
#include <kel_touch_widgets/touchslider.h>

#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <QPluginLoader>
#include <QProcess>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Builds the path from TQL_BINARY_DIR, the folder the build put its output in: "kel_map" gives
// plugins/designer/libkel_map_plugin5.so below it. With the variable unset the path starts at the
// root folder, and loading fails there.
QString libraryFile(const QString &library)
{
    return qEnvironmentVariable("TQL_BINARY_DIR")
           + QStringLiteral("/plugins/designer/lib%1_plugin5.so").arg(library);
}

// instance() loads the library on demand and gives null when that fails, which the cast passes on.
// The loader going out of scope does not unload the library: the collection stays valid, and later
// calls for the same library get the same object, with whatever state its widgets' interfaces have
// taken on by then.
QDesignerCustomWidgetCollectionInterface *collection(const QString &library)
{
    QPluginLoader loader(libraryFile(library));
    return qobject_cast<QDesignerCustomWidgetCollectionInterface *>(loader.instance());
}

// Finds one widget's interface by its exact name. The result is null both when the library did not
// load and when it lists no such name. It still belongs to the collection, so callers must not
// delete it.
QDesignerCustomWidgetInterface *plugin(const QString &library, const QString &name)
{
    QDesignerCustomWidgetCollectionInterface *c = collection(library);
    for (QDesignerCustomWidgetInterface *w :
         c ? c->customWidgets() : QList<QDesignerCustomWidgetInterface *>())
        if (w->name() == name)
            return w;
    return nullptr;
}

}  // namespace

// Checks the built plug-ins from two sides. libraries() compares what each file says of itself and
// of its widgets with a table; the preview tests look at the widgets that are made. The slots run
// in one process and a loaded plug-in stays loaded, so an interface that one slot initializes is
// initialized for those after it.
class tst_DesignerCollections : public QObject
{
    Q_OBJECT

private slots:
    // The map view keeps its tiles in the user's folders and fetches them
    // from the tile server: both stay inside the test.
    void initTestCase()
    {
        // These steps come before any slot that makes a MapView, and the server must be listening
        // before its base URL is handed to the map settings.
        QVERIFY(m_home.apply());
        QVERIFY(m_tiles.listen());
        m_tiles.setHandler(MapTiles::handler());
        QVERIFY(MapSettings::setTileBase(m_tiles.baseUrl()));
    }

    void libraries_data()
    {
        // A row's tag is more than a label: libraries() turns it into the file name, so it must be
        // the library's name as the build writes it.
        QTest::addColumn<QString>("iid");
        QTest::addColumn<QString>("className");
        // One "name|group|include|object name|icon|container" per widget, in
        // order; icon and container are 1 or 0. A seventh field is the tool
        // tip, which is also the what's-this text; without it both are empty.
        QTest::addColumn<QStringList>("widgets");
        // The order is that of customWidgets(), so a widget added in the middle of the collection
        // belongs in the middle here too. QNBConfigWidget has six fields, which makes the test
        // expect an empty tool tip.
        QTest::newRow("kel_widgets")
            << "kel.widgets"
            << "KELWidgets"
            << QStringList{
                   "SpinSlider|Input Widgets|spinslider.h|spinSlider|1|0|Spin with Slider",
                   "ColorButton|Buttons|colorbutton.h|colorButton|1|0|Color Button",
                   "Shortcuts|Editor Widgets|shortcuts.h|shortcuts|0|0|Shortcuts Edit",
                   "CLineEdit|Input Widgets|clineedit.h|lineEdit|1|0|Clearable Line Edit",
                   "QIPEdit|Input Widgets|qipedit.h|ipEdit|0|0|IP Edit",
                   "QPointEdit|Input Widgets|qpointedit.h|pointEdit|0|0|Point Edit",
                   "QRectEdit|Input Widgets|qrectedit.h|rectEdit|0|0|Rect Edit",
                   "EComboBox|Input Widgets|ecombobox.h|comboBox|1|0|Combo Box with Search",
                   "QNBConsole|Display Widgets|qnbconsole.h|nbConsole|1|0|QNBConsole",
                   "IconedLabel|Display Widgets|iconedlabel.h|iconedLabel|0|0|Label with Icon",
                   "QCodeEdit|Input Widgets|qcodeedit.h|codeEdit|1|0|QCodeEdit",
                   "QVariantEdit|Input Widgets|qvariantedit.h|variantEdit|1|0|QVariant Edit",
                   "QNBConfigWidget|Editor Widgets|qnbconfigwidget.h|nbConfigWidget|0|0",
                   "EvalSpinBox|Input Widgets|evalspinbox.h|evalSpin|1|0|Evaluation double SpinBox",
                   "ImageView|Display Widgets|image_view.h|imageView|1|0|Image viewer",
                   "ScrollSpinBox|Input Widgets|scroll_spin_box.h|spin|1|0|SpinBox with scroll",
                   "RangeSlider|Input Widgets|rangeslider.h|rangeSlider|0|0|Range Slider"};
        QTest::newRow("kel_touch_widgets")
            << "kel.touch_widgets"
            << "KELTouchWidgets"
            << QStringList{"TouchSlider|Touch Widgets|touchslider.h|touchSlider|1|0",
                           "TouchButtFrame|Touch Widgets|touchbuttframe.h|touchButtFrame|1|0",
                           "TouchButton|Touch Widgets|touchbutton.h|touchButton|1|0"};
        QTest::newRow("kel_sql_table")
            << "kel.sql_table"
            << "KELSQLTable"
            << QStringList{"SQLTableWidget|Editor Widgets|sql_table_widget.h|tableSQL|1|0",
                           "SQLRecordWidget|Editor Widgets|sql_record_widget.h|recordSQL|1|0"};
        QTest::newRow("kel_graphic_analysis")
            << "kel.graphic_analysis"
            << "KELGraphicAnalysis"
            << QStringList{"GraphicAnalysis|Display Widgets|graphic_analysis.h|graphicAnalysis|1|0"};
        QTest::newRow("kel_graphic") << "kel.graphic"
                                     << "KELGraphic"
                                     << QStringList{"Graphic|Display Widgets|graphic.h|graphic|1|0"};
        QTest::newRow("kel_blockview")
            << "kel.blockview"
            << "KELBlockView" << QStringList{"BlockView|Display Widgets|blockview.h|blockView|1|0"};
        QTest::newRow("kel_application")
            << "kel.application"
            << "KELApplication"
            << QStringList{"EMainWindow|Containers|emainwindow.h|mainWindow|0|1",
                           "HistoryView|Display Widgets|historyview.h|historyView|1|1",
                           "LogView|Display Widgets|logview.h|logView|1|1"};
        // A collection without widgets: the library must still load and offer the interface, with
        // an empty list.
        QTest::newRow("kel_utils") << "kel.utils"
                                   << "KELUtils" << QStringList();
        QTest::newRow("kel_nbqt_utils")
            << "kel.nbqt_utils"
            << "KELNbQtUtils"
            << QStringList{"NBValueTreeEdit|Editor Widgets|nbvaluetree_edit.h|valueTreeEdit|1|0",
                           "NBVariantEdit|Input Widgets|nbvariant_edit.h|nbvariantEdit|1|0"};
        QTest::newRow("kel_map") << "kel.map"
                                 << "MapDesignerPlugin"
                                 << QStringList{"MapView|Display Widgets|mapview.h|map|1|0"};
    }
    void libraries()
    {
        QFETCH(QString, iid);
        QFETCH(QString, className);
        QFETCH(QStringList, widgets);
        const QString file = libraryFile(QString::fromLatin1(QTest::currentDataTag()));
        QPluginLoader loader(file);
        // Loaded explicitly, so that a failure shows the loader's own reason, such as a missing
        // linked library.
        QVERIFY2(loader.load(), qPrintable(loader.errorString()));
        const QJsonObject meta = loader.metaData();
        QCOMPARE(meta.value("IID").toString(), iid);
        QCOMPARE(meta.value("className").toString(), className);
        // The default of true makes a missing key fail like a debug build does.
        QCOMPARE(meta.value("debug").toBool(true), false);
        QVERIFY(meta.value("MetaData").toObject().isEmpty());
        auto *c = qobject_cast<QDesignerCustomWidgetCollectionInterface *>(loader.instance());
        QVERIFY(c);

        const QList<QDesignerCustomWidgetInterface *> list = c->customWidgets();
        // Must come before the loop, which takes its rows from the table by the same index.
        QCOMPARE(list.size(), widgets.size());
        for (int i = 0; i < list.size(); ++i) {
            // "TouchButton|Touch Widgets|touchbutton.h|touchButton|1|0" splits into f(0) to f(5).
            // The tool tip is read with value(6), which gives an empty string past the end, where
            // at(6) would assert.
            const QStringList f = widgets.at(i).split('|');
            QDesignerCustomWidgetInterface *w = list.at(i);
            QCOMPARE(w->name(), f.at(0));
            QCOMPARE(w->group(), f.at(1));
            QCOMPARE(w->includeFile(), f.at(2));
            QCOMPARE(w->toolTip(), f.value(6));
            QCOMPARE(w->whatsThis(), f.value(6));
            QCOMPARE(w->icon().isNull(), f.at(4) == "0");
            QCOMPARE(w->isContainer(), f.at(5) == "1");
            QXmlStreamReader xml(w->domXml());
            // Goes down from the root to the first widget element, so XML that starts with the
            // widget and XML that wraps it in a ui element both work. Without a widget the loop
            // ends on a reader with no attributes, and the comparisons below fail.
            while (xml.readNextStartElement() && xml.name() != QLatin1String("widget")) {}
            QCOMPARE(xml.attributes().value("class").toString(), f.at(0));
            QCOMPARE(xml.attributes().value("name").toString(), f.at(3));
            // Owns the widget made below and deletes it at the end of each round.
            QWidget parent;
            QWidget *made = w->createWidget(&parent);
            // The exact class is compared, so a plug-in that makes a base class or a subclass of
            // what it lists fails.
            QCOMPARE(made->metaObject()->className(), f.at(0).toLatin1());
            QCOMPARE(made->parentWidget(), &parent);
        }

        // Linked libraries are found beside the plug-in or two levels up,
        // never from the working folder.
        const QString readelf = QStandardPaths::findExecutable("readelf");
        // Only the run path check is lost by skipping here: everything above has already been
        // checked for this row.
        if (readelf.isEmpty())
            QSKIP("readelf (binutils) is not installed");
        QProcess p;
        p.start(readelf, {"-d", file});
        QVERIFY(p.waitForFinished(30000));
        const QString out = QString::fromLatin1(p.readAllStandardOutput());
        // $ORIGIN is the folder of the plug-in itself, so from plugins/designer the last entry
        // leads to the build's lib folder. The closing bracket and line end in the text make an
        // additional entry fail.
        QVERIFY2(out.contains("Library runpath: [$ORIGIN:$ORIGIN/lib:$ORIGIN/../../lib]\n"), qPrintable(out));
        // An RPATH would be searched before LD_LIBRARY_PATH, a RUNPATH after it. The opening
        // parenthesis keeps "(RUNPATH)" from matching.
        QVERIFY(!out.contains("(RPATH)"));
    }

    // These widgets show their sample content without initialize() being called here, unlike the
    // plots below.
    void touchPreviews()
    {
        QWidget parent;
        auto *slider =
            qobject_cast<TouchSlider *>(plugin("kel_touch_widgets", "TouchSlider")->createWidget(&parent));
        QVERIFY(slider);
        QCOMPARE(slider->title(), QString("Distanse 2.2 meters"));
        QCOMPARE(slider->value(), 2.2);

        QDesignerCustomWidgetInterface *frames = plugin("kel_touch_widgets", "TouchButtFrame");
        auto *frame = qobject_cast<TouchButtFrame *>(frames->createWidget(&parent));
        QVERIFY(frame);
        QCOMPARE(frame->buttons(), (QStringList{"First", "Second"}));
        QVERIFY(frame->button(0)->isChecked());
        QVERIFY(!frame->button(1)->isChecked());
        // The XML is wrapped in a ui element here, as it carries a size for the new widget besides
        // its class and name.
        QVERIFY(frames->domXml().startsWith("<ui language=\"c++\">"));
        QVERIFY(frames->domXml().contains("<width>100</width>"));
    }

    // The plots are previews only when Designer has started the plug-in.
    void plotPreviews_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("name");
        QTest::newRow("toolkit plot") << "kel_graphic"
                                      << "Graphic";
        QTest::newRow("analysis plot") << "kel_graphic_analysis"
                                       << "GraphicAnalysis";
    }
    // Makes one plot before initialize() and one after it, and compares their design mode. The
    // order is the test: the interface keeps its state for the life of the process, so a second
    // row for the same plug-in would fail at the first isInitialized() check.
    void plotPreviews()
    {
        QFETCH(QString, library);
        QFETCH(QString, name);
        QDesignerCustomWidgetInterface *plots = plugin(library, name);
        QVERIFY(plots);
        QWidget parent;
        // The analysis plot passes this cast as well, being a Graphic itself.
        auto *before = qobject_cast<Graphic *>(plots->createWidget(&parent));
        QVERIFY(before);
        QVERIFY(!before->designMode);
        QVERIFY(!plots->isInitialized());
        // There is no form editor in the test, so the plug-in has to manage with a null one.
        plots->initialize(nullptr);
        QVERIFY(plots->isInitialized());
        auto *after = qobject_cast<Graphic *>(plots->createWidget(&parent));
        QVERIFY(after->designMode);
        // Initializing affects the plots made from then on; one that exists already keeps its
        // mode.
        QVERIFY(!before->designMode);
    }

private:
    // Members rather than locals of initTestCase(), so that both last until the final slot has
    // run.
    ScratchHome m_home;
    HttpPeer m_tiles;
};

QTEST_MAIN(tst_DesignerCollections)
#include "tst_designercollections.moc"
