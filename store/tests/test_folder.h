#pragma once

#include <set>
#include <string>
#include <string_view>

namespace kelto::test {

// An empty scratch folder on a path without symbolic links (the store
// refuses links anywhere in a path), removed with its contents afterwards.
class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(std::string_view name) const;
    // Creates an empty file, the way a client prepares a new database.
    void touch(std::string_view name) const;
    bool exists(std::string_view name) const;
    std::set<std::string> listing() const;

private:
    std::string m_path;
};

}  // namespace kelto::test
