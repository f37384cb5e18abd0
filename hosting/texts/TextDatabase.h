#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::textdb {

// The panel's text database: the text of each key in each language. Its file is UTF-8 text
// with tab-separated columns: a header row "key", then one language number a column
// ("key<TAB>1031<TAB>1033"), and one row a key. Blank lines and lines starting with "#" are
// skipped; an empty cell means the key has no text in that language.
class TextDatabase {
  public:
    // The database held by `content`; fails with a `Failure` naming `name` and the line when
    // the header is not as above, a line is not UTF-8, or a key or a language comes twice.
    static TextDatabase parse(std::string_view content, const std::string& name = "texts file");
    // The database of the file at `path`; fails with a `Failure` when it cannot be read.
    static TextDatabase load(const std::string& path);

    // Gives `key` the text `text` in `language`, replacing what it had.
    void set(const std::string& key, int language, std::string text);
    // The text of `key` in `language`; fails with a `Failure` when the database has none.
    std::string text(const std::string& key, int language) const;
    // The languages of the header, in the file's order, then any added by `set`.
    const std::vector<int>& languages() const { return languages_; }

  private:
    void addLanguage(int language);

    std::vector<int> languages_;
    std::map<std::string, std::map<int, std::string>, std::less<>> texts_;
};

}  // namespace mervane::textdb
