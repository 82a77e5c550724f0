/*
 * Makes a uniquely named folder under the system's temporary directory and deletes the whole tree
 * when the object goes away.
 */
#include "test_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kelto::test {

TestFolder::TestFolder() {
    namespace fs = std::filesystem;
    // canonical resolves links in the temporary path first. The six X's must end the name, since
    // mkdtemp overwrites them in place.
    std::string base = fs::canonical(fs::temp_directory_path()).string() + "/cryptstore-test-XXXXXX";
    if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
    m_path = base;
}

TestFolder::~TestFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TestFolder::file(std::string_view name) const { return m_path + "/" + std::string(name); }

void TestFolder::touch(std::string_view name) const { std::ofstream(file(name), std::ios::binary); }

bool TestFolder::exists(std::string_view name) const {
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link still counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(file(name), ignored));
}

std::set<std::string> TestFolder::listing() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace kelto::test
