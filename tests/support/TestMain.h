#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <type_traits>

// Every test program runs in a home folder of its own, so user defaults, the Documents folder
// and anything else the program keeps per account (the engine service's folder) stay inside a
// temporary folder.
inline QTemporaryDir& isolateHome()
{
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quorvex-test-home-XXXXXX"));
    const QByteArray path = QFile::encodeName(home.path());
    ::setenv("HOME", path.constData(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_DOCUMENTS_DIR", "QUORVEX_ROOT", "QUORVEX_HOME"}) {
        ::unsetenv(name);
    }
    // The engine service's private folders too.
    ::setenv("QUORVEX_ENGINE_DIR", path.constData(), 1);
    ::unsetenv("QUORVEX_CLAMD");
    return home;
}

// With `Application` a QGuiApplication, the GUI services (the clipboard) are there too, drawn on
// the offscreen platform.
template <typename Application, typename... Tests> int runTestsIn(int argc, char** argv)
{
    isolateHome();
    if constexpr (std::is_base_of_v<QGuiApplication, Application>) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static QTemporaryDir runtime(QDir::tempPath() + QStringLiteral("/quorvex-test-runtime-XXXXXX"));
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData(), 1);
    }
    Application app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvex"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvex"));
    // Test functions named on the command line run in the classes that have them, alone.
    QList<int> named;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith('-')) {
            // Options with a value: the value is no function's name.
            i += QList<QByteArray>{"-o", "-maxwarnings", "-eventdelay", "-keydelay", "-mousedelay", "-seed"}.contains(argument) ? 1 : 0;
        } else {
            named.append(i);
        }
    }
    int failures = 0;
    int ran = 0;
    const auto run = [&](auto&& test) {
        QList<char*> arguments;
        for (int i = 0; i < argc; ++i) {
            const QByteArray function = QByteArray(argv[i]).split(':').first() + "()";
            if (!named.contains(i) || test.metaObject()->indexOfMethod(function.constData()) >= 0) {
                arguments.append(argv[i]);
            }
        }
        if (named.isEmpty() || arguments.size() + named.size() > argc) {
            ++ran;
            failures += QTest::qExec(&test, int(arguments.size()), arguments.data());
        }
    };
    (run(Tests{}), ...);
    if (ran == 0) {
        qWarning("No test class has the functions named");
        return 1;
    }
    return failures;
}

template <typename... Tests> int runTests(int argc, char** argv)
{
    return runTestsIn<QCoreApplication, Tests...>(argc, argv);
}
