// The quiz as an installed desktop program: a staged `cmake --install` of
// this build into a temporary prefix gives the program, its menu entry,
// its icon and its software-centre metadata, which tie together by the
// application id and pass the desktop's own validators; the icon shows
// the alef of the quiz's font, and the window icon drawn at start is the
// same picture.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRawFont>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/form_def.h"
#include "runtime/qt/desktop.h"
#include "tests/core/resource_fixture.h"
#include "tests/qt/desktop_files.h"
#include "tests/qt/qt_fixture.h"

namespace lq::testing {
namespace {

// Every tool below gets this long; they take a second or so.
constexpr int kPatienceMs = 120000;

struct ToolRun {
  bool started = false;
  int status = -1;
  QString output;  // standard output and error
};

ToolRun RunTool(const QString& program, const QStringList& args) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DESTDIR");  // the prefix alone says where files go
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  ToolRun run;
  run.started = process.waitForStarted(kPatienceMs);
  if (!run.started) return run;
  if (!process.waitForFinished(kPatienceMs)) {
    process.kill();
    process.waitForFinished();
    run.output = "(did not end)";
    return run;
  }
  run.output = QString::fromUtf8(process.readAll());
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return run;
}

// The metadata's elements that tie it to the entry: each element's name
// with its text, and the launchable's type.
struct Metadata {
  QString id, name, launchable, launchable_type;
  bool content_rating = false, metadata_license = false, project_license = false;
  QString error;
};

Metadata ReadMetadata(const QString& path) {
  Metadata m;
  QXmlStreamReader xml(ReadAll(path));
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("component")) {
    m.error = "no <component>";
    return m;
  }
  while (xml.readNextStartElement()) {
    const QString name = xml.name().toString();
    if (name == "launchable") {
      m.launchable_type = xml.attributes().value(QLatin1String("type")).toString();
    }
    m.content_rating |= name == "content_rating";
    m.metadata_license |= name == "metadata_license";
    m.project_license |= name == "project_license";
    if (name == "id" || name == "name" || name == "launchable") {
      const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
      (name == "id" ? m.id : name == "name" ? m.name : m.launchable) = text.trimmed();
    } else {
      xml.skipCurrentElement();
    }
  }
  while (!xml.atEnd()) xml.readNext();
  if (xml.hasError()) m.error = xml.errorString();
  return m;
}

QString Relative(const QString& root, const QString& path) {
  return QDir(root).relativeFilePath(path);
}

// What stands at a path: whether anything does, its bytes and its time.
struct FileState {
  bool exists = false;
  QByteArray bytes;
  QDateTime modified;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const QString& path) {
  const QFileInfo info(path);
  FileState state;
  state.exists = info.exists() || info.isSymLink();
  if (state.exists) {
    state.bytes = ReadAll(path);
    state.modified = info.lastModified();
  }
  return state;
}

// The install list that `cmake --install` of this build writes, which the
// README's removal line reads: the user's, never the suite's.
const QString kUsersList = QStringLiteral(LQ_BUILD_DIR "/install_manifest.txt");
// The install of the one component that every rule of the project is in
// writes its list under this name instead.
const QString kStagedList = QStringLiteral(LQ_BUILD_DIR "/install_manifest_Unspecified.txt");

// One staged install for the test process: this build into a fresh
// prefix.  It installs the one component that holds every rule, so the
// list it writes is not the user's install_manifest.txt (which may name a
// real install, and belong to root after `sudo cmake --install`); the
// list is read and removed again.  ctest runs each test in a process of
// its own, side by side: a lock in the build folder keeps each install and
// the reading of its list together.
class StagedInstall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = std::make_unique<QTemporaryDir>();
    if (!prefix_->isValid()) {
      problem_ = "no temporary folder";
      return;
    }
    QLockFile lock(QStringLiteral(LQ_BUILD_DIR "/.staged-install.lock"));
    if (!lock.tryLock(kPatienceMs)) {
      problem_ = "cannot take " LQ_BUILD_DIR "/.staged-install.lock";
      return;
    }
    users_list_before_ = StateOf(kUsersList);
    QFile::remove(kStagedList);  // a stale one, whoever owns it
    const ToolRun run =
        RunTool(QStringLiteral(LQ_CMAKE), {"--install", LQ_BUILD_DIR, "--prefix",
                                           prefix_->path(), "--component", "Unspecified"});
    if (run.status != 0) {
      problem_ = "cmake --install failed (status " + std::to_string(run.status) +
                 "): " + run.output.toStdString();
      return;
    }
    for (const QByteArray& line : ReadAll(kStagedList).split('\n')) {
      if (!line.isEmpty()) manifest_ << Relative(Prefix(), QString::fromUtf8(line));
    }
    QFile::remove(kStagedList);
    users_list_after_ = StateOf(kUsersList);
  }
  static void TearDownTestSuite() { prefix_.reset(); }

  void SetUp() override { ASSERT_TRUE(problem_.empty()) << problem_; }

  static QString Prefix() { return prefix_->path(); }
  static QString Id() { return QString::fromLatin1(qt::AppId()); }
  static QString EntryPath() { return Prefix() + "/share/applications/" + Id() + ".desktop"; }
  static QString MetadataPath() {
    return Prefix() + "/share/metainfo/" + Id() + ".metainfo.xml";
  }

  static std::unique_ptr<QTemporaryDir> prefix_;
  static QStringList manifest_;  // relative to the prefix
  static FileState users_list_before_;
  static FileState users_list_after_;
  static std::string problem_;
};

std::unique_ptr<QTemporaryDir> StagedInstall::prefix_;
QStringList StagedInstall::manifest_;
FileState StagedInstall::users_list_before_;
FileState StagedInstall::users_list_after_;
std::string StagedInstall::problem_;

TEST_F(StagedInstall, PutsTheProgramItsEntryItsIconAndItsMetadataUnderThePrefix) {
  const QStringList expected = {
      "bin/letter-quiz",
      "share/applications/" + Id() + ".desktop",
      "share/icons/hicolor/scalable/apps/" + Id() + ".svg",
      "share/metainfo/" + Id() + ".metainfo.xml",
  };
  QStringList installed;
  for (QDirIterator it(Prefix(), QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
       it.hasNext();) {
    installed << Relative(Prefix(), it.next());
  }
  installed.sort();
  EXPECT_EQ(installed.join(", ").toStdString(), expected.join(", ").toStdString());
  EXPECT_TRUE(QFileInfo(Prefix() + "/bin/letter-quiz").isExecutable());

  // The list that an install writes, which the README's removal goes by,
  // names exactly these.
  QStringList listed = manifest_;
  listed.sort();
  EXPECT_EQ(listed.join(", ").toStdString(), expected.join(", ").toStdString());
}

TEST_F(StagedInstall, LeavesTheUsersInstallListAsItWas) {
  EXPECT_EQ(users_list_after_.exists, users_list_before_.exists) << kUsersList.toStdString();
  EXPECT_EQ(users_list_after_.bytes.toStdString(), users_list_before_.bytes.toStdString());
  EXPECT_EQ(users_list_after_.modified, users_list_before_.modified);
}

TEST_F(StagedInstall, TheEntryAndTheMetadataNameTheWindowTheProgramTheIconAndEachOther) {
  const auto entry = ReadEntry(EntryPath());
  auto key = [&](const char* name) {
    const auto it = entry.find(QString::fromLatin1(name));
    return it == entry.end() ? QString() : it->second;
  };
  std::string why;
  const auto form = ParseFormDef(EmbeddedContent(":{frm1"), &why);
  ASSERT_TRUE(form) << why;
  EXPECT_EQ(key("Name").toStdString(), form->title);  // the window's title
  // The program, found under the prefix's bin as a launcher finds it on
  // PATH.
  const QString exec = key("Exec").split(' ').value(0);
  EXPECT_EQ(exec.toStdString(), "letter-quiz");
  EXPECT_TRUE(QFileInfo(Prefix() + "/bin/" + exec).isExecutable());
  // The icon by its name, looked up as in the icon theme (hicolor, any
  // size, PNG, SVG or XPM): the one match is the installed SVG.
  const QString icon = key("Icon");
  ASSERT_FALSE(icon.isEmpty());
  EXPECT_FALSE(icon.startsWith('/') || icon.endsWith(".svg") || icon.endsWith(".png") ||
               icon.endsWith(".xpm"))
      << "a path, not an icon name: " << icon.toStdString();
  QStringList matches;
  for (QDirIterator it(Prefix() + "/share/icons/hicolor", {icon + ".png", icon + ".svg",
                                                           icon + ".xpm"},
                       QDir::Files, QDirIterator::Subdirectories);
       it.hasNext();) {
    matches << Relative(Prefix(), it.next());
  }
  EXPECT_EQ(matches.join(", ").toStdString(),
            ("share/icons/hicolor/scalable/apps/" + Id() + ".svg").toStdString());
  // The class that the running window gives itself (the X11 test reads
  // it from the window).
  EXPECT_EQ(key("StartupWMClass").toStdString(), qt::AppId());

  const Metadata meta = ReadMetadata(MetadataPath());
  ASSERT_TRUE(meta.error.isEmpty()) << meta.error.toStdString();
  EXPECT_EQ(meta.id.toStdString(), qt::AppId());
  EXPECT_EQ(meta.launchable_type.toStdString(), "desktop-id");
  EXPECT_EQ(meta.launchable, QFileInfo(EntryPath()).fileName());
  EXPECT_EQ(meta.name, key("Name"));
  EXPECT_TRUE(meta.content_rating);
  EXPECT_TRUE(meta.metadata_license);
  EXPECT_FALSE(meta.project_license) << "the project has no licence yet";
}

// A validator, the package that brings it, its arguments before the file,
// and which installed file it checks.
struct Validator {
  const char* tool;
  const char* package;
  QStringList args;
  bool metadata;  // else the entry
};

void PrintTo(const Validator& v, std::ostream* out) { *out << v.tool; }

class Validators : public StagedInstall, public ::testing::WithParamInterface<Validator> {};

TEST_P(Validators, PassTheInstalledFileWithoutAWarning) {
  const Validator& v = GetParam();
  if (QStandardPaths::findExecutable(v.tool).isEmpty()) {
    GTEST_SKIP() << v.tool << " is not installed (Debian package " << v.package
                 << "; tools/install-deps.sh installs it)";
  }
  const ToolRun run = RunTool(v.tool, v.args + QStringList{v.metadata ? MetadataPath()
                                                                       : EntryPath()});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.status, 0) << run.output.toStdString();
  for (const QString& line : run.output.split('\n')) {
    EXPECT_FALSE(line.startsWith("E:") || line.startsWith("W:") || line.contains("error:") ||
                 line.contains("warning:"))
        << run.output.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    DesktopTools, Validators,
    ::testing::Values(Validator{"desktop-file-validate", "desktop-file-utils", {}, false},
                      Validator{"appstreamcli", "appstream", {"validate", "--no-net"}, true}),
    [](const ::testing::TestParamInfo<Validator>& param) {
      return std::string(param.param.metadata ? "Appstreamcli" : "DesktopFileValidate");
    });

// The outlines of the 27 letter forms of the quiz's PCFrank (codes 0x41
// to 0x5B), from the embedded font.
std::vector<QPainterPath> LetterOutlines() {
  const std::string content = EmbeddedContent(":OldHebrew");
  const QRawFont font(QByteArray(content.data(), static_cast<qsizetype>(content.size())), 500.0,
                      QFont::PreferNoHinting);
  std::vector<QPainterPath> outlines;
  for (char16_t code = u'A'; code <= u'['; ++code) {
    const QList<quint32> glyphs = font.glyphIndexesForString(QString(QChar(code)));
    outlines.push_back(glyphs.size() == 1 ? font.pathForGlyph(glyphs[0]) : QPainterPath());
  }
  return outlines;
}

TEST_F(StagedInstall, TheIconIsWellFormedAndShowsTheAlefOfTheQuizsFont) {
  std::string why;
  const auto icon = ReadSvgIcon(
      ReadAll(Prefix() + "/share/icons/hicolor/scalable/apps/" + Id() + ".svg"), &why);
  ASSERT_TRUE(icon) << why;
  // Of the 27 letter forms, the alef is the one it shows, and clearly.
  const std::vector<QPainterPath> letters = LetterOutlines();
  ASSERT_EQ(letters.size(), 27u);
  std::vector<double> likeness;
  for (const QPainterPath& letter : letters) likeness.push_back(Likeness(icon->letter, letter));
  const auto best = std::max_element(likeness.begin(), likeness.end()) - likeness.begin();
  EXPECT_EQ(best, 0) << "looks most like the letter form of code " << char('A' + best);
  EXPECT_GT(likeness[0], 0.95);
  for (std::size_t i = 1; i < likeness.size(); ++i) {
    EXPECT_LT(likeness[i], likeness[0] - 0.15) << "code " << char('A' + i);
  }
  // It stands whole on its tile, which stands whole in the picture, and it
  // shows against it.
  EXPECT_TRUE(icon->tile.contains(icon->letter.boundingRect()));
  EXPECT_TRUE(QRectF(0, 0, icon->side, icon->side).contains(icon->tile));
  EXPECT_GT(std::abs(qGray(icon->letter_fill.rgb()) - qGray(icon->tile_fill.rgb())), 100);
}

// The window icon that the start hands to Qt, against the committed SVG.
TEST(WindowIconTest, IsTheSvgsPictureAtEverySize) {
  std::string why;
  const auto svg = ReadSvgIcon(ReadAll(LQ_SOURCE_DIR "/assets/icon.svg"), &why);
  ASSERT_TRUE(svg) << why;
  auto set = ResourceSet::Open(EmbeddedResourceSet(), &why);
  ASSERT_TRUE(set) << why;
  const QIcon icon = qt::LetterIcon(*set);
  ASSERT_FALSE(icon.isNull());
  QList<int> sizes;
  for (const QSize& size : icon.availableSizes()) {
    EXPECT_EQ(size.width(), size.height());
    sizes << size.width();
  }
  EXPECT_EQ(sizes, qt::IconSizes());
  ASSERT_TRUE(sizes.contains(16) && sizes.contains(256));
  for (const int size : sizes) {
    const QImage drawn = icon.pixmap(size, size).toImage();
    EXPECT_LT(DifferingShare(drawn, DrawSvgIcon(*svg, size)), 0.01) << size << " px";
  }
}

// The window is painted first and gets its icon right after: drawing the
// icon is no part of the first paint.
TEST(WindowIconTest, ComesRightAfterTheWindowsFirstPaint) {
  class Order : public QObject {
   public:
    bool eventFilter(QObject* watched, QEvent* event) override {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget == nullptr || !widget->isWindow()) return false;
      if (event->type() == QEvent::Paint && !painted) {
        painted = true;
        log.push_back("paint");
      }
      if (event->type() == QEvent::WindowIconChange && !widget->windowIcon().isNull()) {
        log.push_back("icon");
      }
      return false;
    }
    bool painted = false;
    std::vector<std::string> log;
  } order;
  qApp->installEventFilter(&order);
  QGuiApplication::setWindowIcon(QIcon());
  const ProgramImage image = RecordingImage();
  auto runtime = StartRuntime(image);
  ASSERT_TRUE(runtime);
  std::array<ControlRef, kControlCount> refs{};
  runtime->LoadForm("frm1", 2, 0, 0, refs.data());
  EXPECT_EQ(order.log, std::vector<std::string>{"paint"}) << "before any event loop ran";
  EXPECT_TRUE(runtime->window()->windowIcon().isNull());
  QCoreApplication::processEvents();
  EXPECT_EQ(order.log, (std::vector<std::string>{"paint", "icon"}));
  EXPECT_EQ(runtime->window()->windowIcon().availableSizes().size(), qt::IconSizes().size());
  qApp->removeEventFilter(&order);
  SetRuntime(nullptr);
}

// A set without a readable ":OldHebrew" gives no icon, and nothing breaks.
TEST(WindowIconTest, NoneWithoutTheFont) {
  const std::string font = EmbeddedContent(":OldHebrew");
  const struct {
    const char* what;
    std::vector<FixtureEntry> entries;
  } cases[] = {
      {"no :OldHebrew", {{":NewHebrew", Bytes(EmbeddedContent(":NewHebrew")), 0}}},
      {":OldHebrew not a font", {{":OldHebrew", Bytes(std::string(2000, 'x')), 0}}},
      {":OldHebrew cut short", {{":OldHebrew", Bytes(font.substr(0, font.size() / 3)), 0}}},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes = BuildFixtureSet(c.entries);
    std::string why;
    auto set = ResourceSet::Open(bytes, &why);
    ASSERT_TRUE(set) << c.what << ": " << why;
    EXPECT_TRUE(qt::LetterIcon(*set).isNull()) << c.what;
  }
}

}  // namespace
}  // namespace lq::testing
