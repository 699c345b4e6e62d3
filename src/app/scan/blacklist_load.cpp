#include "src/app/scan/blacklist_load.h"

#include <exception>
#include <memory>

#include "src/app/records/record_codec.h"
#include "src/config/config.h"
#include "src/db/db.h"
#include "src/log/logger.h"
#include "src/oa/blacklist_query.h"
#include "src/utils/file.h"

namespace vorq::app {
namespace {

// Walks of other scans may be reading the record's list: every change is a new copy.
void Publish(const config::BlackList& list) {
  config::Instance().BlackList.Store(std::make_shared<const config::BlackList>(list));
}

Error Load(const std::function<config::BlackList()>& query, BlackListSource& source) {
  auto& record = config::Instance();
  config::BlackList list = query();
  Publish(list);
  log::Tracef("%+v", list);

  if (list.Success) {
    if (const std::optional<std::string> bytes = Encode(list)) {
      db::Insert("bl", *bytes);  // a failed write only costs the fallback
    } else {
      list.Success = false;
      Publish(list);
    }
  }
  const bool answered = list.Success;
  if (!list.Success && db::Has("bl")) {
    if (const std::optional<std::string> bytes = db::Select("bl")) {
      // Laid over the server's answer: fields the stored copy lacks keep the answer's.
      const Error err = Decode(*bytes, list);
      Publish(list);
      if (err) {
        log::Error(err.message());
        return err;
      }
    }
  }
  if (!list.Success) {
    record.Token.Store(utils::FileReadLine(record.TokenPath(), 0, 1));
    return Error("获取黑名单失败");
  }
  source = answered ? BlackListSource::kServer : BlackListSource::kStore;
  return Error();
}

}  // namespace

std::string_view SourceName(BlackListSource source) {
  switch (source) {
    case BlackListSource::kServer: return "server";
    case BlackListSource::kStore: return "store";
    case BlackListSource::kNone: return "none";
  }
  return "none";
}

Error CheckBlackList(const std::function<config::BlackList()>& query, BlackListSource* source) {
  BlackListSource ignored = BlackListSource::kNone;
  BlackListSource& from = source ? *source : ignored;
  from = BlackListSource::kNone;
  try {
    return Load(query, from);
  } catch (const std::exception& e) {
    log::Errorf("CheckBlackList error found: %+v", e.what());
  } catch (...) {
    log::Errorf("CheckBlackList error found: %+v", "unknown fault");
  }
  return Error();
}

}  // namespace vorq::app
