/*
 * Turns a typed hex template into compiled frame elements once, then uses them to build outgoing
 * frames and recognise received ones. prepareCommand fills in the block's properties, compiles the
 * text and stores the result in the command's own argument values; receivePacket and sendPacket
 * read only that stored form. It must therefore run before either of them, and again after the
 * template or a property changes.
 */
#include "pluginhexlang.h"

#include "hexlangwidget.h"
#include <shared/tqpluginsloader.h>

#include <algorithm>

namespace {

const QString TextKey = QStringLiteral("__text__");
const QString CompiledKey = QStringLiteral("_cmd");
const QString SizeKey = QStringLiteral("_cmd_size");

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Registration may be compiled into several places of one program; the
// loader keeps the first instance of the name and kind and deletes the rest.
[[maybe_unused]] const bool registered = [] {
    TQPluginsLoader::addBuiltinPlugin(new PluginHexLang);
    return true;
}();

}  // namespace

QString PluginHexLang::substituteProperties(const QString &text, const QMap<QString, QVariant> &properties)
{
    QStringList names;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        if (!it.key().isEmpty())
            names.append(it.key());
    // Length order matters where a name holds a character outside isNameCharacter: with properties
    // "a" and "a-b", "%a-b" would otherwise match "a" first.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });

    QString out;
    out.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        if (text.at(i) != QLatin1Char('%')) {
            out += text.at(i++);
            continue;
        }
        bool replaced = false;
        for (const QString &name : names) {
            const int end = i + 1 + name.size();
            // Near the end of the text midRef yields a shorter piece, which cannot equal the name,
            // so no bounds check is needed.
            if (text.midRef(i + 1, name.size()) != name)
                continue;
            if (end < text.size() && isNameCharacter(text.at(end)))
                continue;  // the start of a longer name, not this property
            // Hex without padding: 26 becomes "1a", 5 becomes "5". The scan resumes behind the
            // name, so inserted text is not substituted again.
            out += QString::number(properties.value(name).toInt(), 16);
            i = end;
            replaced = true;
            break;
        }
        // A "%" that starts no property is kept, so arguments such as "%0" reach the compiler.
        if (!replaced)
            out += text.at(i++);
    }
    return out;
}

void PluginHexLang::prepareCommand(TQL::Object &block, TQL::Object &, TQL::Command &command)
{
    auto text = command.argumentValues.find(TextKey);
    if (text == command.argumentValues.end())
        text = command.argumentValues.insert(TextKey, QString());
    const HexLang::CommandArguments elements =
        HexLang::compileCommand(substituteProperties(text->toString(), block.properties));
    command.argumentValues.insert(CompiledKey, HexLang::saveArguments(elements));
    // One element stands for one byte, so the count is the frame length that receivePacket
    // compares.
    command.argumentValues.insert(SizeKey, elements.size());
}

int PluginHexLang::receivePacket(TQL::Object &, TQL::Object &, TQL::Command &command, QByteArray data,
                                 QMap<QString, QVariant> &values)
{
    // Offered after every byte of a receive window: the length decides
    // before anything is decoded. A command without a template never matches.
    const int size = command.argumentValues.value(SizeKey).toInt();
    if (size < 1 || size != data.size())
        return 0;
    const HexLang::CommandArguments elements =
        HexLang::loadArguments(command.argumentValues.value(CompiledKey).toByteArray());
    return HexLang::parseCommand(data, elements, values) ? 3 : 0;
}

QByteArray PluginHexLang::sendPacket(TQL::Object &, TQL::Object &, TQL::Command &command)
{
    const HexLang::CommandArguments elements =
        HexLang::loadArguments(command.argumentValues.value(CompiledKey).toByteArray());
    return HexLang::prepareCommand(elements, command.obtainUserArguments());
}

TQPacketWidgetBase *PluginHexLang::createEditor()
{
    return new HexLangWidget;
}
