#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/SettingsFile.h"

using namespace kvq;
namespace fs = std::filesystem;

namespace {

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kvq-settings-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static mode_t Mode(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // Names in `folder` that look like the temporary files Flush() writes.
  static std::vector<std::string> Temporaries(const fs::path& folder) {
    std::vector<std::string> found;
    for (auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().find("tmp-") != std::string::npos) found.push_back(e.path().string());
    return found;
  }
  fs::path dir_;
};

// Sets the umask for a test's life.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// Runs as an unprivileged user for a test's while when run as root, who
// passes by permission bits. Active() is false when that is not possible.
class ScopedUnprivileged {
 public:
  ScopedUnprivileged() {
    if (::geteuid() != 0) {
      active_ = true;
      return;
    }
    active_ = ::seteuid(65534) == 0;  // nobody
    dropped_ = active_;
  }
  ~ScopedUnprivileged() { Restore(); }
  void Restore() {
    if (dropped_ && ::seteuid(0) == 0) dropped_ = false;
  }
  bool Active() const { return active_; }

 private:
  bool active_ = false;
  bool dropped_ = false;
};

TEST_F(SettingsFileTest, MissingFileReadsEmpty) {
  TSettingsFile f(Path("none.KFG"));
  EXPECT_TRUE(f.Sections().empty());
  EXPECT_EQ(f.ReadString("A", "B", "dflt"), "dflt");
  EXPECT_EQ(f.ReadInteger("A", "B", 7), 7);
}

TEST_F(SettingsFileTest, ReadsCaseInsensitivelyInFileOrder) {
  Write(Path("a.kfg"),
        "[Main]\r\nZeta=1\r\nalpha = two words \r\nRIVER1.STAGE,RIVER1.RAIN=3\r\n\r\n[Second]\nx=-12\nbool=5\n"
        "junk line\n[main]\nLate=9\n");
  TSettingsFile f(Path("a.kfg"));
  EXPECT_EQ(f.Sections(), (std::vector<std::string>{"Main", "Second"}));
  EXPECT_EQ(f.Keys("MAIN"), (std::vector<std::string>{"Zeta", "alpha", "RIVER1.STAGE,RIVER1.RAIN", "Late"}));
  EXPECT_EQ(f.ReadString("main", "ALPHA", ""), "two words");
  EXPECT_EQ(f.ReadString("Main", "river1.stage,river1.rain", ""), "3");
  EXPECT_EQ(f.ReadInteger("second", "X", 0), -12);
  EXPECT_TRUE(f.ReadBool("Second", "bool", false));
  EXPECT_EQ(f.ReadInteger("Main", "alpha", 4), 4);  // not a number
  EXPECT_FALSE(f.ReadBool("Main", "missing", false));
}

TEST_F(SettingsFileTest, WriteFlushReload) {
  TSettingsFile f(Path("sub/dir/b.kfg"));
  f.WriteString("S", "K", "v1");
  f.WriteInteger("S", "N", -5);
  f.WriteBool("T", "B", true);
  f.WriteBool("T", "C", false);
  f.WriteString("s", "k", "v2\r\nsecond line");
  std::string error;
  ASSERT_TRUE(f.Flush(&error)) << error;
  EXPECT_EQ(Read(Path("sub/dir/b.kfg")), "[S]\nK=v2  second line\nN=-5\n\n[T]\nB=1\nC=0\n");
  TSettingsFile g(Path("sub/dir/b.kfg"));
  EXPECT_EQ(g.ReadString("S", "K", ""), "v2  second line");
  EXPECT_EQ(g.ReadInteger("S", "N", 0), -5);
  EXPECT_TRUE(g.ReadBool("T", "B", false));
  EXPECT_FALSE(g.ReadBool("T", "C", true));
  // no temporary file is left beside it
  int files = 0;
  for (auto& e : fs::directory_iterator(dir_ / "sub/dir")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(SettingsFileTest, EraseSectionAndDeleteKey) {
  TSettingsFile f(Path("c.kfg"));
  f.WriteString("A", "1", "x");
  f.WriteString("A", "2", "y");
  f.WriteString("B", "1", "z");
  f.EraseSection("a");
  f.DeleteKey("b", "1");
  EXPECT_FALSE(f.SectionExists("A"));
  EXPECT_TRUE(f.SectionExists("B"));
  EXPECT_FALSE(f.ValueExists("B", "1"));
}

// A flush that cannot replace the file reports it and leaves no temporary file.
TEST_F(SettingsFileTest, FailedFlushLeavesEverythingAsItWas) {
  fs::create_directories(dir_ / "d.kfg");  // the name is taken by a folder
  Write(Path("d.kfg/inside"), "keep");
  TSettingsFile f(Path("d.kfg"));
  f.WriteString("New", "k", "v");
  std::string error;
  EXPECT_FALSE(f.Flush(&error));
  EXPECT_NE(error.find("d.kfg"), std::string::npos);
  EXPECT_EQ(Read(Path("d.kfg/inside")), "keep");
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir_)) entries += e.exists();
  EXPECT_EQ(entries, 1);

  Write(Path("blocker"), "x");  // a file where a folder would have to be
  TSettingsFile g(Path("blocker/s.kfg"));
  g.WriteString("A", "b", "c");
  EXPECT_FALSE(g.Flush(&error));
}

TEST_F(SettingsFileTest, GarbageReadsAsWhatCanBeUnderstood) {
  std::string garbage = "\x01\x02[broken\n=novalue\n]]]\n[ok]\n=\nkey=val\n";
  garbage += std::string(1000, '\xff');
  Write(Path("e.kfg"), garbage);
  TSettingsFile f(Path("e.kfg"));
  EXPECT_EQ(f.ReadString("ok", "key", ""), "val");
}

// Some editors save a UTF-8 byte-order mark first. The first section was lost
// with it: the stored data sources vanished, and the next one added took a
// number already in use.
TEST_F(SettingsFileTest, ByteOrderMarkIsSkipped) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"lf", bom + "[DataSourceSettings]\nDataSourceSequence=3\n[DataSourceID1]\nDataSourceName=River\n"},
      {"crlf", bom + "[DataSourceSettings]\r\nDataSourceSequence=3\r\n[DataSourceID1]\r\nDataSourceName=River\r\n"},
      {"comment first", bom + "; saved by hand\n[DataSourceSettings]\nDataSourceSequence=3\n[DataSourceID1]\n"
                              "DataSourceName=River\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("main.KFG");
    Write(path, c.text);
    TSettingsFile f(path);
    EXPECT_EQ(f.Sections(), (std::vector<std::string>{"DataSourceSettings", "DataSourceID1"}));
    EXPECT_EQ(f.ReadInteger("DataSourceSettings", "DataSourceSequence", 1), 3);
    f.WriteString("Windows", "Top", "40");
    std::string error;
    ASSERT_TRUE(f.Flush(&error)) << error;
    const std::string written = Read(path);
    EXPECT_EQ(written.rfind("[DataSourceSettings]\n", 0), 0u) << written;  // no mark written back
    TSettingsFile g(path);
    EXPECT_EQ(g.Sections(), (std::vector<std::string>{"DataSourceSettings", "DataSourceID1", "Windows"}));
    EXPECT_EQ(g.ReadInteger("DataSourceSettings", "DataSourceSequence", 1), 3);
    EXPECT_EQ(g.ReadString("DataSourceID1", "DataSourceName", ""), "River");
  }
  // Only a leading mark is one; a mark alone is an empty file.
  TSettingsFile h(Path("x.kfg"));
  h.Parse(bom);
  EXPECT_TRUE(h.Sections().empty());
  h.Parse("[A]\nk=" + bom + "v\n");
  EXPECT_EQ(h.ReadString("A", "k", ""), bom + "v");
}

// A settings file that is a link (a shared or versioned one) stays a link: the
// file it names is replaced, keeping its permissions, and nothing is left over
// in either folder.
TEST_F(SettingsFileTest, LinkIsWrittenThrough) {
  struct Case {
    const char* name;
    // Makes conf/settings.ini lead to real/settings.ini; returns every link made.
    std::function<std::vector<fs::path>(const fs::path& conf, const fs::path& real)> link;
  };
  const Case cases[] = {
      {"absolute",
       [](const fs::path& conf, const fs::path& real) {
         fs::create_symlink(real / "settings.ini", conf / "settings.ini");
         return std::vector<fs::path>{conf / "settings.ini"};
       }},
      {"relative",
       [](const fs::path& conf, const fs::path&) {
         fs::create_symlink("../real/settings.ini", conf / "settings.ini");
         return std::vector<fs::path>{conf / "settings.ini"};
       }},
      {"chain of two",  // absolute to a link in a third folder, relative from there
       [](const fs::path& conf, const fs::path&) {
         const fs::path middle = conf.parent_path() / "middle";
         fs::create_directories(middle);
         fs::create_symlink("../real/settings.ini", middle / "hop.ini");
         fs::create_symlink(middle / "hop.ini", conf / "settings.ini");
         return std::vector<fs::path>{conf / "settings.ini", middle / "hop.ini"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    const fs::path conf = dir_ / "conf", real = dir_ / "real";
    fs::create_directories(conf);
    fs::create_directories(real);
    Write((real / "settings.ini").string(), "[Old]\nk=1\n");
    ASSERT_EQ(::chmod((real / "settings.ini").c_str(), 0640), 0);
    const std::vector<fs::path> links = c.link(conf, real);
    std::vector<fs::path> pointsTo;
    for (const fs::path& l : links) pointsTo.push_back(fs::read_symlink(l));

    TSettingsFile f((conf / "settings.ini").string());
    EXPECT_EQ(f.ReadString("Old", "k", ""), "1");
    f.WriteString("New", "k", "2");
    std::string error;
    ASSERT_TRUE(f.Flush(&error)) << error;

    for (std::size_t i = 0; i < links.size(); ++i) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(links[i]))) << links[i];
      EXPECT_EQ(fs::read_symlink(links[i]), pointsTo[i]);
    }
    EXPECT_EQ(Read((real / "settings.ini").string()), "[Old]\nk=1\n\n[New]\nk=2\n");
    EXPECT_EQ(Mode(real / "settings.ini"), 0640u);
    for (const fs::path& folder : {conf, real, dir_ / "middle"})
      if (fs::exists(folder)) {
        EXPECT_EQ(Temporaries(folder), std::vector<std::string>{}) << folder;
      }
    EXPECT_EQ(TSettingsFile((conf / "settings.ini").string()).ReadString("New", "k", ""), "2");
  }
}

// A link to a file not there yet (a fresh checkout, say) creates that file,
// as any program writing through the link would; the link stays.
TEST_F(SettingsFileTest, DanglingLinkCreatesItsTarget) {
  struct Case {
    const char* name;
    std::string to;  // the link's text, from conf/
    const char* made;  // the file created, under the test folder
  };
  const Case cases[] = {
      {"absolute", (dir_ / "real/settings.ini").string(), "real/settings.ini"},
      {"relative", "../real/settings.ini", "real/settings.ini"},
      {"into a folder not there yet", "../real/new/settings.ini", "real/new/settings.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "conf");
    fs::remove_all(dir_ / "real");
    fs::create_directories(dir_ / "conf");
    fs::create_directories(dir_ / "real");
    fs::create_symlink(c.to, dir_ / "conf/settings.ini");
    TSettingsFile f(Path("conf/settings.ini"));
    EXPECT_TRUE(f.Sections().empty());
    f.WriteString("A", "k", "v");
    std::string error;
    ASSERT_TRUE(f.Flush(&error)) << error;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "conf/settings.ini")));
    EXPECT_EQ(fs::read_symlink(dir_ / "conf/settings.ini"), fs::path(c.to));
    EXPECT_EQ(Read(Path(c.made)), "[A]\nk=v\n");
    EXPECT_EQ(Mode(dir_ / c.made), 0600u);  // new: private by default
    EXPECT_EQ(Temporaries(dir_ / "conf"), std::vector<std::string>{});
    EXPECT_EQ(Temporaries(fs::path(Path(c.made)).parent_path()), std::vector<std::string>{});
  }
}

// Links that never end in a file are reported, not followed for ever, and
// stay as they were.
TEST_F(SettingsFileTest, LinkLoopIsReported) {
  fs::create_symlink("b.ini", dir_ / "a.ini");
  fs::create_symlink("a.ini", dir_ / "b.ini");
  TSettingsFile f(Path("a.ini"));
  f.WriteString("A", "k", "v");
  std::string error;
  EXPECT_FALSE(f.Flush(&error));
  EXPECT_NE(error.find("a.ini"), std::string::npos) << error;
  EXPECT_NE(error.find(std::strerror(ELOOP)), std::string::npos) << error;
  EXPECT_EQ(fs::read_symlink(dir_ / "a.ini"), "b.ini");
  EXPECT_EQ(fs::read_symlink(dir_ / "b.ini"), "a.ini");
  EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{});
}

// A rewritten file keeps its permissions; a new one is private unless the
// caller says it holds nothing private, when it follows the umask.
TEST_F(SettingsFileTest, PermissionsOfRewrittenAndNewFiles) {
  struct Case {
    const char* name;
    mode_t existing;  // 0: no file yet
    int setPrivate;   // -1: not called
    mode_t umask;
    mode_t expected;
  };
  const Case cases[] = {
      {"0644 kept", 0644, -1, 022, 0644},
      {"0600 kept", 0600, -1, 022, 0600},
      {"0640 kept when private", 0640, 1, 022, 0640},
      {"0664 kept when not private", 0664, 0, 077, 0664},
      {"0444 kept", 0444, -1, 022, 0444},
      {"new, default", 0, -1, 022, 0600},
      {"new, private", 0, 1, 0, 0600},
      {"new, not private", 0, 0, 022, 0644},
      {"new, not private, umask 027", 0, 0, 027, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("m.kfg");
    fs::remove(path);
    if (c.existing) {
      Write(path, "[Old]\nk=1\n");
      ASSERT_EQ(::chmod(path.c_str(), c.existing), 0);
    }
    ScopedUmask mask(c.umask);
    TSettingsFile f(path);
    if (c.setPrivate >= 0) f.SetPrivate(c.setPrivate == 1);
    f.WriteString("New", "k", "v");
    std::string error;
    ASSERT_TRUE(f.Flush(&error)) << error;
    EXPECT_EQ(Mode(path), c.expected);
    EXPECT_EQ(TSettingsFile(path).ReadString("New", "k", ""), "v");
  }
}

// Rewritten by root, another user's file stays theirs.
TEST_F(SettingsFileTest, RewriteKeepsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string path = Path("theirs.kfg");
  Write(path, "[A]\nk=1\n");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  TSettingsFile f(path);
  f.WriteString("A", "k", "2");
  std::string error;
  ASSERT_TRUE(f.Flush(&error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A file in a folder that cannot be written: the save fails with a reason and
// the old file, and any link to it, stay as they were.
TEST_F(SettingsFileTest, ReadOnlyFolderFailsAndKeepsTheFile) {
  struct Case {
    const char* name;
    bool throughLink;
  };
  const Case cases[] = {{"file", false}, {"link to a file there", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path locked = dir_ / "locked", conf = dir_ / "conf";
    if (fs::exists(locked)) fs::permissions(locked, fs::perms::owner_all);
    fs::remove_all(locked);
    fs::remove_all(conf);
    fs::create_directories(locked);
    fs::create_directories(conf);
    Write((locked / "s.kfg").string(), "[Old]\nk=1\n");
    ASSERT_EQ(::chmod((locked / "s.kfg").c_str(), 0644), 0);
    fs::path path = locked / "s.kfg";
    if (c.throughLink) {
      fs::create_symlink("../locked/s.kfg", conf / "s.kfg");
      path = conf / "s.kfg";
    }
    TSettingsFile f(path.string());
    ASSERT_EQ(f.ReadString("Old", "k", ""), "1");
    f.WriteString("New", "k", "2");
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    std::string error;
    bool saved = false;
    {
      ScopedUnprivileged user;
      if (!user.Active()) GTEST_SKIP() << "cannot leave root's rights here";
      saved = f.Flush(&error);
    }
    ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(EACCES)), std::string::npos) << error;
    EXPECT_EQ(Read((locked / "s.kfg").string()), "[Old]\nk=1\n");
    EXPECT_EQ(Mode(locked / "s.kfg"), 0644u);
    if (c.throughLink) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(conf / "s.kfg")));
    }
    EXPECT_EQ(Temporaries(locked), std::vector<std::string>{});
    EXPECT_EQ(Temporaries(conf), std::vector<std::string>{});
  }
}

// A file saved as UTF-16 (as a Windows editor may) cannot be read; it is
// never overwritten with the few keys a program would write into it, until
// the caller clears the contents on purpose.
TEST_F(SettingsFileTest, FileThatIsNoTextIsNotOverwritten) {
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("[DataSourceSettings]\r\nDataSourceType=1\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  Write(Path("wide.kfg"), utf16);
  TSettingsFile f(Path("wide.kfg"));
  EXPECT_TRUE(f.Unreadable());
  EXPECT_TRUE(f.Sections().empty());
  f.WriteInteger("Windows", "Width", 800);
  std::string error;
  EXPECT_FALSE(f.Flush(&error));
  EXPECT_NE(error.find("UTF-16"), std::string::npos) << error;
  EXPECT_EQ(Read(Path("wide.kfg")), utf16);
  f.Clear();
  f.WriteInteger("Windows", "Width", 800);
  EXPECT_TRUE(f.Flush(&error)) << error;
  EXPECT_EQ(Read(Path("wide.kfg")), "[Windows]\nWidth=800\n");
}

}  // namespace
