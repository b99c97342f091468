// Run by the toolkit start test: the toolkit made as the client makes it, with the given
// arguments and environment. Ends 0 when the toolkit started (its platform on stdout); a
// start the toolkit refuses ends in its abort.
#include <QApplication>

#include <cstdio>

// Fontconfig keeps a cache for the life of the process: the library's, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::printf("%s\n", qPrintable(QGuiApplication::platformName()));
    return 0;
}
