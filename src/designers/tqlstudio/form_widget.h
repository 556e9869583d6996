#pragma once
// The form view of the designer's "Form" dock: shows the project's panel
// form in an MDI area, imports the images it references into "res/img",
// offers a widget's signals for a script handler, holds the test form of a
// local run and hands the form to Qt Designer.

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaMethod>
#include <QPointer>
#include <QString>
#include <QWidget>

class QMenu;
class QVBoxLayout;

// The signal pop-up's entries carry their signal.
Q_DECLARE_METATYPE(QMetaMethod)

class FormWidget : public QWidget
{
    Q_OBJECT

public:
    // Images bigger than this are not imported; their references stay.
    static constexpr qint64 MaxImageBytes = 16 * 1024 * 1024;

    explicit FormWidget(QWidget *parent = nullptr);
    ~FormWidget() override;

    // Qt Designer on the shown form (startDesigner); nothing without one.
    void editForm();
    // Writes the hand-off beside the project's form and into a private
    // folder, and starts Qt Designer on the form, detached, in the form's
    // folder, with TQL_UI_CONFIG naming the private hand-off and the
    // suite's Designer collections on its plug-in path (DesignerRuns);
    // false without a form or when it does not start. Its process id in
    // *pid. The hand-off files go once Designer has ended.
    static bool startDesigner(qint64 *pid = nullptr);
    bool loadForTest();
    void startTest();
    void reset();
    // Imports the form's images and rewrites the form when that changed it.
    void prepareUI(const QString &path);
    void invokeSignalPopup(QWidget *widget, const QPoint &position);
    QMenu *widgetPopupMenu(QWidget *widget);

    // Rewrites the image references of a form text to copies in "res/img"
    // of the working directory, named by content hash; formDir resolves
    // relative references. Only regular image files up to MaxImageBytes are
    // imported; other references (empty ones, resources, unreadable files)
    // stay as they are.
    static void replaceImages(const QString &formDir, QString &text);
    // A 32-bit hash of the file's bytes; 0 when it is no readable regular
    // file of at most MaxImageBytes.
    static quint32 fileHash(const QString &path);
    // The form skeleton a missing form file is created from.
    static QByteArray skeleton(const QString &formName);

    QWidget *shownForm() const;
    QMdiSubWindow *formWindow() const { return m_formWindow; }
    QWidget *testForm() const { return m_testForm; }
    QString signalWidgetName() const { return m_signalWidgetName; }

public slots:
    void loadFile(QString path);
    void stopTest();
    void addSignal();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void formWindowGone();

    QVBoxLayout *m_layout;
    QMdiArea *m_mdiArea;
    QPointer<QMdiSubWindow> m_formWindow;
    QPointer<QWidget> m_testForm;
    QString m_signalWidgetName;
};
