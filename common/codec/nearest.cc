/*
 * Suggests the known word a mistyped one was probably meant to be: both sides are lowercased, each
 * candidate is scored by optimal string alignment distance, and the best is returned only if it is
 * close enough.
 */
#include "common/codec/nearest.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace comm {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Optimal string alignment distance.
size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] holds the distance between the first i characters of a and the first j of b.
  std::vector<std::vector<size_t>> d(a.size() + 1,
                                     std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // An adjacent swap costs one edit, so "ab" against "ba" gives 1, not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string NearestWord(const std::string& word,
                        const std::vector<std::string>& known) {
  const std::string lower = Lower(word);
  std::string nearest;
  size_t best = 0;
  for (const std::string& candidate : known) {
    size_t distance = EditDistance(lower, Lower(candidate));
    // The strict "<" keeps the first of equally near candidates.
    if (nearest.empty() || distance < best) {
      nearest = candidate;
      best = distance;
    }
  }
  // A third of the letters wrong is still a misspelling; more is another
  // word.
  size_t allowed = std::max<size_t>(2, nearest.size() / 3);
  // The limit uses the candidate's length: for a six-letter match it is 2, so distance 3 yields
  // empty. An empty `known` also yields empty.
  return best <= allowed ? nearest : std::string();
}

}  // namespace comm
