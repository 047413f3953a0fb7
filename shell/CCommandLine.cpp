/*
 * Handles the arguments before any window exists. Handle registers -h and -v, along with Qt's own
 * options so that the parse accepts them. It returns an exit code when the run ends here: 0 after
 * help or version, kUsageError for an unknown option or a stray argument. It returns nullopt when
 * the program should start. The help text ends with the address this host would choose now and the
 * reason, made by AddressLines.
 */
#include "CCommandLine.h"

#include "AddressText.h"
#include "LocalAddress.h"
#include "Profile.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QTextStream>

namespace {
// The options QGuiApplication and QApplication take themselves: with a value, then without.
const char* const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme",
                                       "plugin", "qwindowgeometry", "qwindowicon",
                                       "qwindowtitle", "session", "display", "geometry",
                                       "style", "stylesheet", "qmljsdebugger"};
// These take no value, so "-sync" does not use up the argument that follows it.
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Chosen afresh, as the program would choose it now.
QString AddressHelp()
{
    // Passing the new choice's own address as the address in use makes AddressLines take its
    // one-pair branch.
    const LocalAddressChoice now = CurrentLocalAddress();
    QString lines;
    // Each line gets a two-space indent and its own newline, to match the indented lines of the
    // help text.
    for (const QString& line : AddressLines(now.address, now))
        lines += QStringLiteral("  ") + line + QLatin1Char('\n');
    return QStringLiteral(
               "\n"
               "其他用户经这个地址找到你:\n"
               "The others reach you under this address:\n"
               "%1"
               "可以在 Setup.ini 中指定地址或网络接口, 例如:\n"
               "Setup.ini can name the address or the network interface, for example:\n"
               "  [Network]\n"
               "  Address=192.168.1.5     (或 or: Address=eth0)\n")
        .arg(lines);
}

QString HelpText()
{
    // The Setup.ini path is converted from the local 8-bit encoding so that non-ASCII directories
    // print correctly.
    const QString profile = QString::fromLocal8Bit(g_szSetupPath);
    return QStringLiteral(
        "用法 Usage: linquo [选项 options]\n"
        "Linquo " LINQUO_VERSION ": 局域网聊天, 不需要服务器\n"
        "               a serverless chat for the local network\n"
        "\n"
        "选项 Options:\n"
        "  -h, --help      显示本帮助后退出\n"
        "                  show this help and exit\n"
        "  -v, --version   显示版本后退出\n"
        "                  show the version and exit\n"
        "\n"
        "不带选项时启动程序. 昵称和性别保存在:\n"
        "Without options the program starts. The nickname and sex are kept in:\n"
        "  %1\n")
               .arg(profile) +
           AddressHelp();
}

QString VersionText()
{
    return QStringLiteral("Linquo " LINQUO_VERSION "\n"
                          "版本 version " LINQUO_VERSION "\n");
}

// The unknown option as the user wrote it ("-x", "--xyz=1"), not as the parser names it.
QString AsWritten(const QStringList& arguments, const QString& name)
{
    // mid(1) skips the program name. Example: for "linquo --xyz=1" and the name "xyz", stripping
    // the dashes gives "xyz=1", its part before '=' is "xyz", and "--xyz=1" is returned. If
    // nothing matches, the parser's name is returned as it is.
    for (const QString& a : arguments.mid(1)) {
        QString bare = a;
        while (bare.startsWith(QLatin1Char('-')))
            bare.remove(0, 1);
        if (bare.section(QLatin1Char('='), 0, 0) == name)
            return a;
    }
    return name;
}

void Refuse(QTextStream& err, const QString& what)
{
    err << QStringLiteral("linquo: %1\n").arg(what)
        << QStringLiteral("请用 linquo --help 查看可用的选项.\n"
                          "Try 'linquo --help' for the options it takes.\n");
    err.flush();
}
} // namespace

std::optional<int> CCommandLine::Handle(const QStringList& arguments, QTextStream& out,
                                        QTextStream& err)
{
    QCommandLineParser parser;
    // Qt's own options are written with one dash (-platform xcb).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    // These are registered only so the parse does not refuse them. Handle never reads them, and
    // main later passes the same argv to QApplication.
    for (const char* name : kQtValueOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(),
                                            QStringLiteral("value")));
    for (const char* name : kQtFlagOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));

    // A failed parse means an unknown option or a value option without its value. Only the first
    // unknown option is named; with no unknown option, the parser's own error text is shown.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            Refuse(err, QStringLiteral("未知的选项 unknown option: %1")
                            .arg(AsWritten(arguments, unknown.first())));
        else
            Refuse(err, parser.errorText());
        return kUsageError;
    }
    // Help is checked before version, so when both are given only the help is printed.
    if (parser.isSet(help)) {
        out << HelpText();
        out.flush();
        return 0;
    }
    if (parser.isSet(version)) {
        out << VersionText();
        out.flush();
        return 0;
    }
    // Only the first extra argument is named.
    if (!parser.positionalArguments().isEmpty()) {
        Refuse(err, QStringLiteral("多余的参数 unexpected argument: %1")
                        .arg(parser.positionalArguments().first()));
        return kUsageError;
    }
    // nullopt tells main to go on and start the program.
    return std::nullopt;
}
