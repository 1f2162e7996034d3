// generated/ and assets/images are reproducible: the asset generator and the artwork program,
// run again into a scratch folder, give exactly the committed files; and the generator refuses
// artwork whose solid rectangle is not the listed one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Png.hpp"
#include "SolidRect.hpp"

namespace fs = std::filesystem;

namespace
{

// Binary mode keeps every byte, so the comparison is exact. A file that cannot be opened gives an
// empty string and no error.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Relative path -> contents of every regular file below dir.
std::map<std::string, std::string> tree(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
    {
        if (e.is_regular_file())
        {
            // Keys are relative to dir, which lets two trees with different roots be compared by
            // key. If dir does not exist, the iterator throws and the test fails.
            files[fs::relative(e.path(), dir).string()] = readAll(e.path());
        }
    }
    return files;
}

// Runs a shell command and returns the status of std::system, which the callers only compare with
// 0. The error output goes to one file that each run overwrites, so it has to be read before the
// next call.
int run(const std::string& cmd)
{
    return std::system((cmd + " 2>" + TW_TEST_OUT + "/regeneration.stderr").c_str());
}

// Gives an empty folder. Files left from an earlier run would otherwise show up as generated but
// not committed. The name must be relative: an absolute one would replace the output folder in the
// path, and that path is deleted.
fs::path scratch(const std::string& name)
{
    const fs::path p = fs::path(TW_TEST_OUT) / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Compares both ways: the first pass finds new and changed files, the second finds committed ones
// that no run produces any more. The failures are not fatal, so one run lists every difference.
void expectSameFiles(const fs::path& committed, const fs::path& fresh)
{
    const std::map<std::string, std::string> a = tree(committed);
    const std::map<std::string, std::string> b = tree(fresh);
    for (const auto& f : b)
    {
        auto it = a.find(f.first);
        if (it == a.end())
        {
            ADD_FAILURE() << "not committed: " << (committed / f.first).string();
        }
        else if (it->second != f.second)
        {
            ADD_FAILURE() << "differs from a fresh run: " << (committed / f.first).string();
        }
    }
    for (const auto& f : a)
    {
        if (b.find(f.first) == b.end())
        {
            ADD_FAILURE() << "committed but no longer generated: " << (committed / f.first).string();
        }
    }
}

const fs::path repo = TW_REPO_DIR;

TEST(Regeneration, GeneratedTablesMatchAFreshRunOfTheGenerator)
{
    const fs::path out = scratch("regenerated");
    // The program takes the assets folder, then the output folder. A failed run stops the test
    // here with its error output, before an incomplete tree is compared.
    ASSERT_EQ(run(std::string(TW_ASSETGEN) + " " + (repo / "assets").string() + " " + out.string()), 0)
        << readAll(fs::path(TW_TEST_OUT) / "regeneration.stderr");
    // Only these three folders are compared; anything else written to the output folder is not
    // looked at.
    for (const char* sub : {"images", "fonts", "texts"})
    {
        SCOPED_TRACE(sub);
        expectSameFiles(repo / "generated" / sub, out / sub);
    }
}

TEST(Regeneration, ArtworkMatchesAFreshRunOfTheArtworkProgram)
{
    const fs::path out = scratch("redrawn");
    ASSERT_EQ(run(std::string(TW_ARTWORK) + " " + (repo / "assets").string() + " " + out.string()), 0)
        << readAll(fs::path(TW_TEST_OUT) / "regeneration.stderr");
    expectSameFiles(repo / "assets" / "images", out);
}

TEST(Regeneration, GeneratorFailsWhenASolidRectangleIsNotTheListedOne)
{
    // A copy of the assets whose list expects the button's solid rectangle one pixel narrower.
    const fs::path assets = scratch("wrong-assets");
    fs::copy(repo / "assets", assets, fs::copy_options::recursive);
    std::string list = readAll(assets / "bitmaps.txt");
    // The two spaces are part of the list's column layout. If the list is laid out anew, the
    // search fails at the assertion below instead of leaving the copy unchanged.
    const std::string line = "11  4 148 50";
    const size_t at = list.find(line);
    ASSERT_NE(at, std::string::npos);
    list.replace(at, line.size(), "11  4 147 50");
    // The temporary stream is closed at the end of this statement, so the changed list is
    // completely on disk before the generator reads it.
    std::ofstream(assets / "bitmaps.txt", std::ios::binary) << list;

    const fs::path out = scratch("wrong-out");
    EXPECT_EQ(run(std::string(TW_ASSETGEN) + " " + assets.string() + " " + out.string()) != 0, true);
    const std::string err = readAll(fs::path(TW_TEST_OUT) / "regeneration.stderr");
    // The failing status alone could have another cause, so the message must name the image and
    // both rectangles.
    EXPECT_NE(err.find("blue_buttons_round_edge_small.png: solid rectangle computed from the pixels is "
                       "(11, 4, 148, 50), the list expects (11, 4, 147, 50)"),
              std::string::npos)
        << err;
}

TEST(SolidRect, LargestOpaqueRectangleAndItsTies)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> rows; // '#' opaque, '+' partly transparent, '.' transparent
        assetgen::SolidRect expected;
        // How many rectangles share the largest area; 0 when no pixel is opaque.
        int ties;
    };
    // In the second case the middle pixel rules out everything but the four sides of the square,
    // each of area 3, and the top row wins. In the third, 4 x 2 = 8 beats the left column's 1 x 4
    // = 4.
    const Case cases[] = {
        {"empty", {"...", "..."}, {0, 0, 0, 0}, 0},
        {"one partly transparent pixel: four rectangles of 3", {"###", "#+#", "###"}, {0, 0, 3, 1}, 4},
        {"wide beats tall", {"####.", "####.", "#....", "#...."}, {0, 0, 4, 2}, 1},
        {"whole image", {"##", "##"}, {0, 0, 2, 2}, 1},
        {"equal areas: the upper one", {"..##", "....", "##.."}, {2, 0, 2, 1}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        assetgen::RgbaImage img;
        img.height = static_cast<int>(c.rows.size());
        // The width comes from the first row, so all rows of a case need the same length.
        img.width = static_cast<int>(std::string(c.rows[0]).size());
        for (const char* r : c.rows)
        {
            for (const char* p = r; *p; ++p)
            {
                // 254 is the nearest alpha to opaque, which shows that nothing below 255 counts.
                const uint8_t a = *p == '#' ? 255 : *p == '+' ? 254 : 0;
                img.rgba.insert(img.rgba.end(), {0, 0, 0, a});
            }
        }
        // Starts at a value no case expects, so a call that leaves it unwritten fails even where 0
        // is right.
        int ties = -1;
        EXPECT_EQ(assetgen::largestOpaqueRect(img, &ties), c.expected);
        EXPECT_EQ(ties, c.ties);
    }
}

} // namespace
