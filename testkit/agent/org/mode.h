// The fault a test has switched on: one word (and for "slow" a number of seconds) in
// the control file, read again for every request so it can change while the server runs.
//
//   ok (or no file)  normal replies
//   500              normal body, status 500
//   html             normal body, Content-Type text/html
//   slow [SECONDS]   the normal reply after SECONDS (default 15)
//   close            the connection is closed without any answer
//   nomarker         the report is answered without the accepted marker
//   types            the blacklist's "results" is sent as a string
//   nosuccess        the blacklist comes with "success": false
#pragma once

#include <string>

namespace vorq::testkit::org {

struct Mode {
  enum Kind { kOk, k500, kHtml, kSlow, kClose, kNoMarker, kWrongTypes, kNoSuccess };
  Kind kind = kOk;
  int seconds = 15;  // for kSlow
  std::string text;  // the file's words, for the request record
};

// The mode in `path`; an unreadable file is kOk, an unknown word too (with the word kept
// in `text` so the record shows it).
Mode ReadMode(const std::string& path);

// The mode the control file's `words` name, as ReadMode reads them.
Mode ParseMode(const std::string& words);

}  // namespace vorq::testkit::org
