/*
 * Turns the live state of registered widgets into text entries of a QNBConfig and back. load()
 * goes through readFile() and then apply() for each registered widget still alive; save() calls
 * readFile() first as a check and conversion, opens the file again as a fresh configuration and
 * lets store() write into that. m_config keeps a copy of what was last loaded or saved plus what
 * setValue() put there, and m_ownKeys tells save() which of its keys to carry over. Widgets have
 * to be registered before load(), since later ones get no values until it is called again.
 */
#include "sessionmanager.h"

#include <neb/nbdatastreamcheck.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QMainWindow>
#include <QMetaObject>
#include <QSaveFile>
#include <QStackedWidget>
#include <QTabWidget>

#include <neb/nbsavefile.h>
#include <new>

namespace {

// Far above any real session; a bigger file is not one.
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

const char SaveSlot[] = "sessionSave(QByteArray*)";
const char LoadSlot[] = "sessionLoad(QByteArray*)";

const QString BytesType = QStringLiteral("x");
const QString NumberType = QStringLiteral("n");
const QString BoolType = QStringLiteral("b");

// Text files never hold a zero byte; the data-stream form starts with the
// map's 32-bit count, whose high byte is zero for any real session.
bool isDataStreamForm(const QByteArray &bytes)
{
    // A map of three entries starts with the bytes 00 00 00 03 and is recognised by its zeros. A
    // file of fewer than four bytes, an empty one included, counts as text.
    return bytes.size() >= 4 && bytes.left(4).contains('\0');
}

QString key(const char *kind, const QString &name)
{
    // key("tool", "main") gives "tool/main"; for tool widgets the callers append a slash and the
    // widget's object name. apply() and store() must build equal keys, or saved state is never
    // found again.
    return QLatin1String(kind) + QLatin1Char('/') + name;
}

QList<QWidget *> toolWidgets(const QWidget *window)
{
    // Searches the whole tree below the window, not just direct children. The object name is
    // required because it ends the widget's key, so it should be unique within the window: two
    // equal names would share one entry.
    QList<QWidget *> tools;
    const QList<QWidget *> children = window->findChildren<QWidget *>();
    for (QWidget *child : children) {
        const QMetaObject *meta = child->metaObject();
        // indexOfMethod() compares normalized signatures and also finds inherited slots. Both
        // slots are demanded, so a widget that could only save or only load is left out.
        if (!child->objectName().isEmpty()
            && meta->indexOfMethod(QMetaObject::normalizedSignature(SaveSlot)) >= 0
            && meta->indexOfMethod(QMetaObject::normalizedSignature(LoadSlot)) >= 0)
            tools << child;
    }
    return tools;
}

QByteArray bytesOf(const QNBConfig &config, const QString &name, bool *found)
{
    // found tells a missing key from an entry that holds no bytes; the returned array is empty in
    // both cases.
    const QNBConfig::Entry entry = config.getValue(name);
    *found = config.hasEntry(name);
    return QByteArray::fromBase64(entry.value().toLatin1());
}

void setBytes(QNBConfig &config, const QString &name, const QByteArray &bytes)
{
    // Base64 is plain ASCII, so the Latin-1 conversions here and in bytesOf() lose nothing.
    config.setValue(name, QString::fromLatin1(bytes.toBase64()), BytesType, false);
}

}  // namespace

SessionManager::SessionManager(const QString &fileName, QObject *parent)
    : QObject(parent)
    , m_fileName(fileName)
{}

SessionManager::~SessionManager() = default;

// Common end of the registering methods. Entries are not checked for duplicates: two under one
// kind and name share a key, and the later one is stored last and wins. The object sits in a
// QPointer, which turns null when it is deleted, and load() and save() test for that.
void SessionManager::add(Kind kind, const QString &name, QObject *object)
{
    // The callers pass an empty name along with a null widget, so both cases end here.
    if (!object || name.isEmpty()) {
        qDebug("[SessionManager::add] an entry without a name is not kept");
        return;
    }
    m_entries.append({kind, name, object});
}

void SessionManager::addEntry(const QString &name, QWidget *window)
{
    add(Window, name, window);
}

// The object name is read once, here; renaming the widget afterwards does not change its key. The
// same goes for the other methods below that take only a widget or an action.
void SessionManager::addMainWidget(QWidget *widget)
{
    add(MainWidget, widget ? widget->objectName() : QString(), widget);
}

void SessionManager::addTabWidget(QTabWidget *tabs)
{
    add(Tabs, tabs ? tabs->objectName() : QString(), tabs);
}

void SessionManager::addStackedWidget(QStackedWidget *pages)
{
    add(Pages, pages ? pages->objectName() : QString(), pages);
}

void SessionManager::addButton(QAbstractButton *button)
{
    add(Button, button ? button->objectName() : QString(), button);
}

void SessionManager::addAction(QAction *action)
{
    add(Action, action ? action->objectName() : QString(), action);
}

void SessionManager::addSpinBox(QAbstractSpinBox *spin)
{
    add(Spin, spin ? spin->objectName() : QString(), spin);
}

QString SessionManager::value(const QString &key, const QString &defaultValue) const
{
    // Asks for the entry first, so that a stored empty text is returned as it is and not replaced
    // by the default.
    return m_config.hasEntry(key) ? m_config.value(key) : defaultValue;
}

bool SessionManager::setValue(const QString &key, const QString &value, const QString &type)
{
    // The key becomes one of the manager's own only after the configuration took it, so save() has
    // no refused key to copy. Nothing reaches the file before save().
    if (!m_config.setValue(key, value, type, false))
        return false;
    m_ownKeys.insert(key);
    return true;
}

void SessionManager::clear(bool values)
{
    // Without values the own keys stay, and save() still writes them. With values both the
    // configuration and the key set go, because save() looks up each own key in m_config.
    m_entries.clear();
    if (values) {
        m_config = QNBConfig();
        m_ownKeys.clear();
    }
}

bool SessionManager::readDataStreamForm(const QByteArray &data, QNBConfig *config)
{
    // Runs before any decoding. The 12 is the stream version and has to agree with setVersion()
    // below.
    if (!NBDataStreamCheck::fits<QVariantMap>(data, 12))
        return false;
    QDataStream in(data);
    in.setVersion(12);
    QVariantMap map;
    // A damaged length in the data can ask for more memory than there is; that counts as damaged
    // data here instead of ending the program.
    try {
        in >> map;
    } catch (const std::bad_alloc &) {
        return false;
    }
    // Data that ends too early throws nothing and shows only in the stream's status.
    if (in.status() != QDataStream::Ok)
        return false;
    // Filled apart and copied to config at the very end, so each return of false leaves the
    // caller's configuration as it was.
    QNBConfig converted;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QVariant &value = it.value();
        QString text;
        QString type;
        // The variant's type decides both text and type letter: an int 3 becomes "3" with n, a
        // bool true becomes "true" with b.
        switch (value.userType()) {
        case QMetaType::QByteArray:
            // Same encoding as in setBytes(), so bytesOf() reads converted entries like new ones.
            text = QString::fromLatin1(value.toByteArray().toBase64());
            type = BytesType;
            break;
        case QMetaType::Bool:
            text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
            type = BoolType;
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            text = value.toString();
            type = NumberType;
            break;
        case QMetaType::QStringList:
            text = value.toStringList().join(QNBConfig::ListSeparator);
            type = QStringLiteral("l");
            break;
        default:
            if (!value.canConvert<QString>())
                continue;  // nothing a session of text could keep
            text = value.toString();
            type = QStringLiteral("s");
            break;
        }
        // A key that the configuration refuses costs only this entry; the rest is still converted
        // and the call succeeds.
        if (!converted.setValue(it.key(), text, type, false))
            qDebug().noquote() << "[SessionManager::readDataStreamForm] key" << it.key() << "left out";
    }
    *config = converted;
    return true;
}

// Gives false for a missing, unreadable, oversized or damaged file; save() tells the first case
// from the others by looking whether the file exists. Reading can also change the disk, since a
// data-stream file is replaced by its text form.
bool SessionManager::readFile(QNBConfig *config)
{
    QFile file(m_fileName);
    // No warning here: a missing file is normal on a first run.
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[SessionManager::readFile] Error: can`t read" << m_fileName << "-"
                             << file.errorString();
        return false;
    }
    // Tested before readAll(), so an oversized file is never pulled into memory. Exactly 16 MiB
    // still passes.
    if (file.size() > MaxFileSize) {
        qWarning().noquote() << "[SessionManager::readFile] Error:" << m_fileName
                             << "is too big for a session";
        return false;
    }
    QByteArray bytes = file.readAll();
    // Closed before the rewrite below replaces the same path, which Windows can refuse while the
    // file is open.
    file.close();
    if (!isDataStreamForm(bytes)) {
        // The byte order mark has no zero byte, so a file with one still takes the text branch;
        // the mark is cut off before parsing.
        if (bytes.startsWith("\xef\xbb\xbf"))
            bytes.remove(0, 3);
        config->parse(QString::fromUtf8(bytes));
        return true;
    }
    if (!readDataStreamForm(bytes, config)) {
        qWarning().noquote() << "[SessionManager::readFile] Error: damaged session file" << m_fileName;
        return false;
    }
    // Rewritten once, in the text form, with the same keys.
    QSaveFile text(m_fileName);
    // QSaveFile writes to a temporary file, so a failed write leaves the old one in place. Failure
    // is only logged: config is already filled, and the next read converts again.
    if (!text.open(QIODevice::WriteOnly) || text.write(config->writeAll().toUtf8()) < 0
        || !NBSaveFile::commit(text))
        qWarning().noquote() << "[SessionManager::readFile] Error: can`t rewrite" << m_fileName << "as text";
    else
        qDebug().noquote() << "[SessionManager::readFile] session file" << m_fileName << "rewritten as text";
    return true;
}

// The caller must have checked that entry.object is not null. The static casts to QWidget hold
// because only addEntry() and addMainWidget() create entries of these two kinds. A widget whose
// key is missing keeps its present state.
void SessionManager::apply(const Entry &entry, const QNBConfig &config) const
{
    QObject *object = entry.object;
    bool found = false;
    switch (entry.kind) {
    case Window: {
        auto *window = static_cast<QWidget *>(object);
        const QByteArray geometry = bytesOf(config, key("window", entry.name), &found);
        if (found)
            window->restoreGeometry(geometry);
        auto *main = qobject_cast<QMainWindow *>(window);
        if (!main)
            break;
        // Comes after the geometry, so that bars and docks are laid out in a window that already
        // has its size. restoreState() matches them by object name.
        const QByteArray state = bytesOf(config, key("state", entry.name), &found);
        if (found)
            main->restoreState(state);
        const QList<QWidget *> tools = toolWidgets(main);
        for (QWidget *tool : tools) {
            QByteArray bytes =
                bytesOf(config, key("tool", entry.name) + QLatin1Char('/') + tool->objectName(), &found);
            // The slot gets a pointer to the local bytes, so the call must be direct; a queued one
            // would run after they are gone.
            if (found)
                QMetaObject::invokeMethod(tool, "sessionLoad", Qt::DirectConnection,
                                          Q_ARG(QByteArray *, &bytes));
        }
        break;
    }
    case MainWidget: {
        const QByteArray geometry = bytesOf(config, key("window", entry.name), &found);
        if (found)
            static_cast<QWidget *>(object)->restoreGeometry(geometry);
        break;
    }
    case Tabs:
    case Pages: {
        const QString name = key(entry.kind == Tabs ? "tab" : "page", entry.name);
        if (!config.hasEntry(name))
            break;
        bool ok = false;
        const int index = config.getValue(name).toInt(&ok);
        // The page count may have changed since saving: index 3 with three tabs left fails 3 < 3,
        // and the current tab stays. The -1 stored for an empty widget is refused too.
        if (auto *tabs = qobject_cast<QTabWidget *>(object)) {
            if (ok && index >= 0 && index < tabs->count())
                tabs->setCurrentIndex(index);
        } else if (auto *pages = qobject_cast<QStackedWidget *>(object)) {
            if (ok && index >= 0 && index < pages->count())
                pages->setCurrentIndex(index);
        }
        break;
    }
    case Button:
    case Action: {
        const QString name = key("checked", entry.name);
        if (!config.hasEntry(name))
            break;
        const bool checked = config.getValue(name).toBool();
        // setChecked() emits toggled when the state changes, so slots connected by the program run
        // during load().
        if (auto *button = qobject_cast<QAbstractButton *>(object)) {
            if (button->isCheckable())
                button->setChecked(checked);
        } else if (auto *action = qobject_cast<QAction *>(object)) {
            if (action->isCheckable())
                action->setChecked(checked);
        }
        break;
    }
    case Spin: {
        const QString name = key("value", entry.name);
        bool ok = false;
        // QAbstractSpinBox has no setValue() of its own, hence the property, which QSpinBox and
        // QDoubleSpinBox share by name. For a QSpinBox the double is converted to int, and the box
        // bounds the value to its range.
        const double value = config.getValue(name).toDouble(&ok);
        if (config.hasEntry(name) && ok)
            object->setProperty("value", value);
        break;
    }
    }
}

// Counterpart of apply(): each kind writes the keys that apply() reads and touches no others in
// config.
void SessionManager::store(const Entry &entry, QNBConfig &config) const
{
    QObject *object = entry.object;
    switch (entry.kind) {
    case Window: {
        auto *window = static_cast<QWidget *>(object);
        setBytes(config, key("window", entry.name), window->saveGeometry());
        auto *main = qobject_cast<QMainWindow *>(window);
        if (!main)
            break;
        setBytes(config, key("state", entry.name), main->saveState());
        const QList<QWidget *> tools = toolWidgets(main);
        for (QWidget *tool : tools) {
            QByteArray bytes;
            // The direct call has filled bytes by the time it returns. If the call cannot be made,
            // an entry already in the file stays untouched.
            if (QMetaObject::invokeMethod(tool, "sessionSave", Qt::DirectConnection,
                                          Q_ARG(QByteArray *, &bytes)))
                setBytes(config, key("tool", entry.name) + QLatin1Char('/') + tool->objectName(), bytes);
        }
        break;
    }
    case MainWidget:
        setBytes(config, key("window", entry.name), static_cast<QWidget *>(object)->saveGeometry());
        break;
    case Tabs:
        if (auto *tabs = qobject_cast<QTabWidget *>(object))
            config.setValue(key("tab", entry.name), QString::number(tabs->currentIndex()), NumberType, false);
        break;
    case Pages:
        if (auto *pages = qobject_cast<QStackedWidget *>(object))
            config.setValue(key("page", entry.name), QString::number(pages->currentIndex()), NumberType,
                            false);
        break;
    case Button:
    case Action: {
        bool checked = false;
        // A button that is not checkable reports false, which is stored but passed over by
        // apply().
        if (auto *button = qobject_cast<QAbstractButton *>(object))
            checked = button->isChecked();
        else if (auto *action = qobject_cast<QAction *>(object))
            checked = action->isChecked();
        config.setValue(key("checked", entry.name),
                        checked ? QStringLiteral("true") : QStringLiteral("false"), BoolType, false);
        break;
    }
    case Spin:
        config.setValue(key("value", entry.name), object->property("value").toString(), NumberType, false);
        break;
    }
}

bool SessionManager::load(bool quiet)
{
    if (m_fileName.isEmpty())
        return false;
    // Read into a local first, so a failed load leaves m_config and the widgets alone.
    QNBConfig config;
    if (!readFile(&config))
        return false;
    // Also replaces values set with setValue() but not yet saved, so set those after loading.
    m_config = config;
    for (const Entry &entry : qAsConst(m_entries)) {
        if (entry.object)
            apply(entry, m_config);
    }
    // Emitted after the widgets have their values. Handlers may change m_config, but save() copies
    // only keys set through setValue().
    if (!quiet)
        emit loading(m_config);
    return true;
}

bool SessionManager::save()
{
    if (m_fileName.isEmpty())
        return false;
    // Brings a file of the older form to text first; a damaged one is put
    // aside, not overwritten.
    QNBConfig current;
    if (!readFile(&current) && QFile::exists(m_fileName)) {
        const QString aside = m_fileName + QStringLiteral(".damaged");
        // rename() does not overwrite, so an earlier file put aside has to go first; only the
        // latest one is kept.
        QFile::remove(aside);
        if (!QFile::rename(m_fileName, aside)) {
            qWarning().noquote() << "[SessionManager::save] Error: can`t put aside" << m_fileName;
            return false;
        }
        qWarning().noquote() << "[SessionManager::save] Warning: unreadable session file kept as" << aside;
    }
    // A second configuration, opened on the file itself, brings along the keys other managers
    // wrote; current served only for the check and conversion above.
    QNBConfig file;
    if (!file.open(m_fileName, QIODevice::ReadWrite)) {
        qWarning().noquote() << "[SessionManager::save] Error: can`t write" << m_fileName;
        return false;
    }
    // The order settles conflicts: widget state overwrites an own value under the same key, and
    // handlers of saving come last. Keys of widgets deleted meanwhile keep what the file had.
    for (const QString &own : qAsConst(m_ownKeys)) {
        const QNBConfig::Entry entry = m_config.getValue(own);
        file.setValue(own, entry.value(), entry.type(), false);
    }
    for (const Entry &entry : qAsConst(m_entries)) {
        if (entry.object)
            store(entry, file);
    }
    emit saving(file);
    const bool written = file.write();
    if (!written)
        qWarning().noquote() << "[SessionManager::save] Error: can`t write" << m_fileName;
    // Taken over even after a failed write, so value() answers with the latest state.
    m_config = file;
    m_config.close();
    return written;
}
