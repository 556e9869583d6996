/*
 * Lists, closes and clicks on the windows of an X display, and plays the system tray there. Each
 * listing or close request opens its own Connection for the length of the call, while XTray keeps
 * one open as long as it is the tray, because its strip window and selection last only as long as
 * that connection. Dock requests are taken in from a socket notifier on the event loop and again
 * whenever an icon's place is asked for.
 */
#include "xscreen.h"
#include "testwait.h"

#include <QSocketNotifier>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// Side of one icon's cell in pixels; the strip is eight cells wide, 192 x 24.
constexpr int TrayIconSize = 24;
constexpr uint32_t SystemTrayRequestDock = 0;

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// Asks for at most 1024 four-byte units, that is 4096 bytes. A missing property comes back with
// format 0, so it gives an empty text, as does one not made of bytes.
QString textProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    QString text;
    if (reply && reply->format == 8)
        text = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)),
                                 xcb_get_property_value_length(reply));
    std::free(reply);
    return text;
}

// One connection to the screen for the length of a call.
class Connection
{
public:
    explicit Connection(const QString &display)
        : m_c(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {}
    ~Connection() { xcb_disconnect(m_c); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    bool ok() const { return xcb_connection_has_error(m_c) == 0; }
    xcb_connection_t *get() const { return m_c; }
    // Call only after ok(): a failed connection has no setup to read a screen from.
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root; }

    // The root's shown children with their titles, bottom to top.
    QList<QPair<xcb_window_t, QString>> shownWindows() const
    {
        QList<QPair<xcb_window_t, QString>> out;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, root()), nullptr);
        if (!tree)
            return out;
        const xcb_atom_t netName = atom(m_c, "_NET_WM_NAME");
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t *attributes =
                xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, children[i]), nullptr);
            // A window can vanish between the tree query and this one; its null reply then counts
            // as not shown.
            const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!shown)
                continue;
            // The UTF-8 title comes first, and the older WM_NAME serves programs that set only
            // that.
            QString title = textProperty(m_c, children[i], netName);
            if (title.isEmpty())
                title = textProperty(m_c, children[i], XCB_ATOM_WM_NAME);
            out.append({children[i], title});
        }
        std::free(tree);
        return out;
    }

private:
    xcb_connection_t *m_c;
};

}  // namespace

// The system tray: a strip window at the top-left corner that owns the
// tray selection and takes in the icons that ask to dock.
class XTray
{
public:
    ~XTray()
    {
        // The notifier watches the connection's descriptor, so it goes before the disconnect
        // closes that descriptor.
        delete m_notifier;
        if (m_c)
            xcb_disconnect(m_c);
    }

    // An early return leaves m_c set; the destructor disconnects it, so failures need no clean-up
    // here.
    bool start(const QString &display, QString *error)
    {
        m_c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_c)) {
            *error = QStringLiteral("no connection to the X screen ") + display;
            return false;
        }
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        const uint32_t values[] = {screen->black_pixel, 1};  // background, override-redirect
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, TrayIconSize * 8,
                          TrayIconSize, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_c, m_window);
        const xcb_atom_t selection = atom(m_c, "_NET_SYSTEM_TRAY_S0");
        m_opcode = atom(m_c, "_NET_SYSTEM_TRAY_OPCODE");
        xcb_set_selection_owner(m_c, m_window, selection, XCB_CURRENT_TIME);
        // Setting a selection owner brings no reply, so the owner is read back to learn whether
        // this window got it.
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, selection), nullptr);
        const bool owned = owner && owner->owner == m_window;
        std::free(owner);
        if (!owned) {
            *error = QStringLiteral("another program is the tray of ") + display;
            return false;
        }
        // Programs already running learn of the new tray from this.
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = screen->root;
        manager.type = atom(m_c, "MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = m_window;
        xcb_send_event(m_c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&manager));
        // xcb buffers requests; without the flush the announcement could sit unsent while the
        // event loop waits.
        xcb_flush(m_c);
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_c), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { handleEvents(); });
        return true;
    }

    QPoint icon(int n)
    {
        // Events that xcb has already read from the socket don't wake the notifier, so the queue
        // is drained before counting.
        handleEvents();
        // The centre of the cell: n = 2 gives (2 * 24 + 12, 12) = (60, 12). The strip sits at the
        // root's origin, so these are screen coordinates.
        return n < m_docked ? QPoint(n * TrayIconSize + TrayIconSize / 2, TrayIconSize / 2) : QPoint();
    }

private:
    void handleEvents()
    {
        // One wake-up of the notifier can stand for several events, so the queue is emptied each
        // time.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
            // The top bit marks an event sent by another client, as dock requests are: 161 & 0x7f
            // is 33, XCB_CLIENT_MESSAGE.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
                if (message->type == m_opcode && message->data.data32[1] == SystemTrayRequestDock)
                    dock(message->data.data32[2]);
            }
            std::free(event);
        }
    }

    void dock(xcb_window_t icon)
    {
        // The count only grows, so a cell is not given out again when its icon goes; the third
        // icon lands at x = 48.
        const int x = m_docked++ * TrayIconSize;
        xcb_reparent_window(m_c, icon, m_window, int16_t(x), 0);
        const uint32_t geometry[] = {uint32_t(x), 0, TrayIconSize, TrayIconSize};
        xcb_configure_window(m_c, icon,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                 | XCB_CONFIG_WINDOW_HEIGHT,
                             geometry);
        // Reparenting leaves an unmapped window unmapped, so the icon has to be mapped to show.
        xcb_map_window(m_c, icon);
        xcb_flush(m_c);
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_opcode = 0;
    QSocketNotifier *m_notifier = nullptr;
    int m_docked = 0;
};

XScreen::XScreen() = default;

XScreen::~XScreen()
{
    stop();
}

void XScreen::stop()
{
    // The tray's connection ends while the server still runs; only then is the server stopped.
    m_tray.reset();
    m_process.stop(5000);
}

QStringList XScreen::windows() const
{
    QStringList titles;
    // An unreachable display gives an empty list, the same as a screen without windows.
    Connection c(m_display);
    if (c.ok())
        for (const auto &window : c.shownWindows())
            titles.append(window.second);
    return titles;
}

bool XScreen::closeWindow(const QString &title, QString *error, int timeoutMs) const
{
    Connection c(m_display);
    if (!c.ok()) {
        *error = QStringLiteral("no connection to the X screen ") + m_display;
        return false;
    }
    // Takes the lowest window in the stack whose title contains the text, or 0, which is no
    // window's id.
    const auto find = [&] {
        for (const auto &window : c.shownWindows())
            if (window.second.contains(title))
                return window.first;
        return xcb_window_t(0);
    };
    xcb_window_t window = find();
    if (!window) {
        *error =
            QStringLiteral("no window titled \"%1\" is shown; shown: %2").arg(title, windows().join(", "));
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    while (window && !deadline.hasExpired()) {
        xcb_client_message_event_t close{};
        close.response_type = XCB_CLIENT_MESSAGE;
        close.format = 32;
        close.window = window;
        close.type = atom(c.get(), "WM_PROTOCOLS");
        close.data.data32[0] = atom(c.get(), "WM_DELETE_WINDOW");
        close.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&close));
        xcb_flush(c.get());
        // The lambda stores what it finds in window, so the next round asks whichever matching
        // window is shown by then, and 0 ends the loop. The deadline is looked at only between
        // rounds, so the call can run about a second over.
        waitUntil([&] { return !(window = find()); }, 1000);
    }
    if (window)
        *error =
            QStringLiteral("the window titled \"%1\" is still shown after %2 ms").arg(title).arg(timeoutMs);
    return !window;
}

bool XScreen::startTray(QString *error)
{
    auto tray = std::make_unique<XTray>();
    if (!tray->start(m_display, error))
        return false;
    // Stored only once it has started, so a failed attempt leaves m_tray as it was.
    m_tray = std::move(tray);
    return true;
}

QPoint XScreen::trayIcon(int n) const
{
    return m_tray ? m_tray->icon(n) : QPoint();
}

bool XScreen::xdotool(const QStringList &arguments) const
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (program.isEmpty())
        return false;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DISPLAY is changed for the child alone; this process keeps its own.
    env.insert(QStringLiteral("DISPLAY"), m_display);
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    // Blocks for up to ten seconds without turning this process's event loop. A crash, a non-zero
    // exit code and a time-out all give false.
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
