// SPDX-License-Identifier: GPL-3.0-or-later
// The manual page against the program: the options it lists are those of --help, and each exit
// status it lists is what the real program ends with in a situation the page names for it; and
// the page as man renders it: no warning, and every entry of a list on a tag of its own. The
// suite runs once for orvane(1) and once for orvanectl(1), when ORVANE_CLIENT names the client
// and ORVANE_CLIENT_MANUAL_PAGE its page.
#include "program_window.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <optional>

namespace {

// The program under test and its page.
const bool CLIENT = qEnvironmentVariableIsSet("ORVANE_CLIENT");
QString binary() {
    return qEnvironmentVariable(CLIENT ? "ORVANE_CLIENT" : "ORVANE_BINARY");
}
QString manualPage() {
    return CLIENT ? qEnvironmentVariable("ORVANE_CLIENT_MANUAL_PAGE")
                  : QStringLiteral(ORVANE_MANUAL_PAGE);
}

// A roff line as text: no macro, no font changes or quotes, the escapes as characters. The
// alternating-font macros (.BR and the like) join their arguments without spaces.
QString plain(QString line) {
    static const QRegularExpression alternating(R"(^\.(BR|RB|BI|IB|IR|RI)\s+)");
    if (const auto macro = alternating.match(line); macro.hasMatch()) {
        static const QRegularExpression argument(R"re("([^"]*)"|(\S+))re");
        QString joined;
        for (auto it = argument.globalMatch(line.mid(macro.capturedLength())); it.hasNext();) {
            const auto match = it.next();
            joined += match.hasCaptured(1) ? match.captured(1) : match.captured(2);
        }
        line = joined;
    }
    line.remove(QRegularExpression(R"(^\.[A-Z]{1,2}\s*)"));
    line.remove(QRegularExpression(R"(\\f[BIRP])"));
    line.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    line.replace(QStringLiteral("\\(lq"), QStringLiteral("\"")).replace("\\(rq", "\"");
    line.remove(u'"');
    return line.simplified();
}

// Each section's lines, by its name.
QMap<QString, QStringList> sections(const QString& page) {
    QMap<QString, QStringList> found;
    QString current;
    for (const QString& line : page.split(u'\n')) {
        if (line.startsWith(QStringLiteral(".SH ")))
            current = plain(line.mid(4));
        else if (!current.isEmpty())
            found[current].append(line);
    }
    return found;
}

// The tagged paragraphs of a section: the line after each .TP, and the text up to the next.
QList<std::pair<QString, QString>> tagged(const QStringList& lines) {
    QList<std::pair<QString, QString>> items;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i] != QStringLiteral(".TP") || i + 1 == lines.size())
            continue;
        QStringList text;
        qsizetype j = i + 2;
        for (; j < lines.size() && lines[j] != QStringLiteral(".TP") &&
               lines[j] != QStringLiteral(".PP");
             ++j)
            text << plain(lines[j]);
        items.append({plain(lines[i + 1]), text.join(u' ')});
        i = j - 1;
    }
    return items;
}

struct Ended {
    int status = -1;
    QByteArray out;
};

// The program with ARGUMENTS, standard output to OUTPUT or read, ended by itself or by BOX
// (the box answered) or by SIGTERM once its window is up.
enum class Ending { ByItself, AnswerBox, Terminate };
std::optional<Ended> runProgram(const QStringList& arguments, bool firmware, Ending ending,
                                const QString& outputFile = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("ORVANE_FIRMWARE");
    if (firmware)
        environment.insert("ORVANE_FIRMWARE", "sim");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(binary(), arguments);
    if (!process.waitForStarted())
        return std::nullopt;
    bool driven = true;
    if (ending == Ending::AnswerBox) {
        const QByteArray box = waitForWindow(process.processId(), "Oh-oh", true);
        driven = !box.isEmpty() && answerBox(box);
    } else if (ending == Ending::Terminate) {
        driven = !waitForWindow(process.processId(), "Orvane", true).isEmpty();
        process.terminate();
    }
    if (!process.waitForFinished(15000) || !driven) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return Ended{process.exitCode(), process.readAllStandardOutput()};
}

} // namespace

class TestManualPage : public QObject {
    Q_OBJECT

    QMap<QString, QStringList> _page;

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(binary()), qPrintable(binary() + " not built"));
        QFile file(manualPage());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(manualPage()));
        _page = sections(QString::fromUtf8(file.readAll()));
    }

    // OPTIONS lists what --help lists, in its order and spelling; SYNOPSIS names each.
    void optionsAreTheProgramsOwn() {
        const std::optional<Ended> help = runProgram({"--help"}, false, Ending::ByItself);
        QVERIFY(help);
        QCOMPARE(help->status, 0);
        QStringList programs;
        const QRegularExpression option(R"(^  (-\S.*?)  +\S)", QRegularExpression::MultilineOption);
        for (auto it = option.globalMatch(QString::fromUtf8(help->out)); it.hasNext();)
            programs.append(it.next().captured(1));
        QVERIFY2(!programs.isEmpty(), help->out.constData());

        QStringList pages;
        for (const auto& [tag, text] : tagged(_page.value("OPTIONS")))
            pages.append(tag);
        QCOMPARE(pages, programs);
        const QString synopsis = plain(_page.value("SYNOPSIS").join(u' '));
        for (const QString& spellings : programs)
            QVERIFY2(synopsis.contains(spellings.split(QStringLiteral(", ")).last()),
                     qPrintable(spellings));
    }

    // man (groff under man-db) renders the page without a warning.
    void manRendersWithoutWarnings() {
        QProcess man;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("MANWIDTH", "80");
        environment.insert("LC_ALL", "C.UTF-8");
        man.setProcessEnvironment(environment);
        man.start("man", {"--warnings", "--local-file", manualPage()});
        QVERIFY(man.waitForFinished(30000));
        QCOMPARE(man.exitCode(), 0);
        QVERIFY(!man.readAllStandardOutput().isEmpty());
        QCOMPARE(QString::fromUtf8(man.readAllStandardError()), QString());
    }

    // In a section made of tagged paragraphs, a name in bold or italics that opens a line right
    // after a sentence has ended starts an entry: without .TP before it, man runs it into the
    // entry above.
    void everyEntryOfAListHasItsTag() {
        for (auto section = _page.cbegin(); section != _page.cend(); ++section) {
            const QStringList& lines = section.value();
            const auto first = std::find_if(lines.cbegin(), lines.cend(),
                                            [](const QString& line) { return !line.isEmpty(); });
            if (first == lines.cend() || *first != QStringLiteral(".TP"))
                continue;
            static const QRegularExpression name(R"(^\.(B|I|BR|IR|BI|IB)\s)");
            static const QRegularExpression paragraph(R"(^\.(TP|PP|LP|P|IP|SH|SS|RS|RE)\b)");
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QString& previous = lines[i - 1];
                if (name.match(lines[i]).hasMatch() && !paragraph.match(previous).hasMatch() &&
                    plain(previous).endsWith(u'.'))
                    QFAIL(qPrintable(section.key() + QStringLiteral(": \"") + lines[i] +
                                     QStringLiteral("\" follows the end of a sentence, not .TP")));
            }
        }
    }

    // The page lists the statuses 0 and 1, and the program ends with each in situations that
    // the page gives for it.
    void exitStatuses_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("firmware");
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<bool>("fullOutput"); // standard output on /dev/full
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("pageSays"); // in the page's paragraph for that status
        QTest::newRow("--help") << QStringList{"--help"} << false << Ending::ByItself << false << 0
                                << "--help";
        QTest::newRow("--version, not written")
            << QStringList{"--version"} << false << Ending::ByItself << true << 1
            << (CLIENT ? "the answer could not be written" : "--version could not be written");
        QTest::newRow("a value --since does not take")
            << QStringList{"--history", "--csv", "--since", "0"} << false << Ending::ByItself
            << false << 1 << "an option's value is not one it takes";
        if (CLIENT) {
            // The test desktop's bus, where no program runs.
            QTest::newRow("nothing runs") << QStringList{"--status"} << false << Ending::ByItself
                                          << false << 1 << "No program runs to answer";
            QTest::newRow("nothing asked")
                << QStringList{} << false << Ending::ByItself << false << 1 << "none was given";
            return;
        }
        QTest::newRow("SIGTERM") << QStringList{} << true << Ending::Terminate << false << 0
                                 << "SIGTERM";
        QTest::newRow("no laptop") << QStringList{} << false << Ending::AnswerBox << false << 1
                                   << "no laptop the program can control was found";
    }
    void exitStatuses() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, firmware);
        QFETCH(Ending, ending);
        QFETCH(bool, fullOutput);
        QFETCH(int, status);
        QFETCH(QString, pageSays);
        QMap<int, QString> statuses;
        for (const auto& [tag, text] : tagged(_page.value("EXIT STATUS")))
            statuses.insert(tag.toInt(), text);
        QCOMPARE(statuses.keys(), (QList<int>{0, 1}));
        QVERIFY2(statuses.value(status).contains(pageSays), qPrintable(statuses.value(status)));

        const std::optional<Ended> ended =
            runProgram(arguments, firmware, ending, fullOutput ? "/dev/full" : QString());
        QVERIFY(ended);
        QCOMPARE(ended->status, status);
    }
};

QTEST_GUILESS_MAIN(TestManualPage)
#include "tst_manual_page.moc"
