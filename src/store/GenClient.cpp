/*
 * Reads a command's leading verb against kVerbs, takes its first argument, and passes the call to
 * whichever server the client points at, turning the server's results into a reply string. Execute
 * answers FILES itself and hands every other verb to Dispatch, then caches the reply when caching
 * is on, whether or not the command succeeded. Range reads lend the reply string to a
 * TRangeRequest so the server writes into it directly, and keep the layout key it reports. CopyRaw
 * and Store parse their own commands and go straight to the server, past Dispatch and the cache.
 */
#include "store/GenClient.h"

#include "foundation/Directive.h"
#include "store/FileSrvr.h"

namespace kvq {

namespace {

// Numbered from 1 in the order of kVerbs, so NextFieldIndex's result is used as the verb directly;
// Execute treats 0 as an unknown verb.
enum Verb {
  kPoint = 1, kRaw, kBlock, kBlockPlus, kTag, kTagPlus, kTagMinus, kTagHash, kBlockFill, kTagFill, kSensor, kFormat,
  kInfo, kCreate, kDelete, kFiles, kSplit, kAdjust, kChange, kDigits, kExist, kCInfo, kActivate, kDeactivate
};

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) FormatAppend(out, "%P", s);
  return out;
}

}  // namespace

// The error text of Initialize is discarded, so a failed start is not reported here.
TGenClient::TGenClient() : settings_(GetGroupSetup("1")) {
  own_ = std::make_unique<TFileServer>(settings_);
  server_ = own_.get();
  std::string error;
  server_->Initialize("GenClient", error);
}

TGenClient::TGenClient(TGenServer* shared) : settings_(GetGroupSetup("1")), server_(shared) {}

TGenClient::~TGenClient() = default;

void TGenClient::PointAt(TGenServer* server) {
  server_ = server;
  own_.reset();
}

void TGenClient::SetCaching(bool on) {
  if (on && !cache_) cache_ = std::make_unique<TCache>();
  if (!on) cache_.reset();
}

bool TGenClient::Execute(std::string_view command, std::string& reply, int mode) {
  // The reply is set before the server check and replyLayout_ reset, so ReplyLayout reads 0 after
  // any command that is not a range read.
  if (mode != 0 && mode != 1) return false;
  reply.assign(NotAvailable);
  replyLayout_ = 0;
  if (!server_) return false;
  // 1-based position into the command; NextFieldIndex moves it past the verb for Dispatch to go on
  // from.
  int pos = 1;
  const int verb = NextFieldIndex(command, pos, kVerbs);
  if (verb == 0) return false;
  if (verb == kRaw && mode != 1) return false;
  // FILES goes straight to the server and is never cached.
  if (verb == kFiles) {
    std::vector<std::string> files;
    server_->ListFiles(files);
    reply = Joined(files);
    return true;
  }
  const bool ok = Dispatch(verb, command, pos, reply);
  if (cache_) cache_->Store(command, reply);
  return ok;
}

bool TGenClient::Dispatch(int verb, std::string_view command, int pos, std::string& reply) {
  // the first argument quoted when it holds a comma (a folder named
  // "Gauges, north"), as FormatStr's %" writes it; read into a buffer kept
  // from one command to the next (a path is longer than a string holds
  // without one)
  std::string& a = argument_;
  a.clear();
  ScanStrAt(command, pos, "%\",", a);
  // Everything after the first argument; pos is 1-based, hence pos - 1, clamped to the size so
  // substr cannot throw when the command ends there.
  const std::string_view rest = command.substr(std::min<std::size_t>(static_cast<std::size_t>(pos - 1), command.size()));
  // Success and failure become "1" and "2", and Dispatch still returns true, so Execute reports
  // the command as answered.
  auto outcome = [&](bool ok) {
    reply = ok ? "1" : "2";
    return true;
  };
  switch (verb) {
    case kPoint: {
      std::string station, sensor, time, value;
      ScanStr(a, "%s.%p", station, sensor);
      ScanStrAt(command, pos, "%P", time);
      if (!server_->ReadPoint(station, sensor, time, value)) return false;
      reply = value;
      return true;
    }
    case kRaw:
    case kBlock:
    case kBlockPlus:
    case kTag:
    case kTagPlus:
    case kTagMinus:
    case kTagHash:
    case kBlockFill:
    case kTagFill: {
      TRangeRequest req;
      // TAG# sets Plus and Minus, TAGFILL sets Block only, BLOCK+ sets Block and Plus.
      req.Limit = kReplyBufferSize;
      req.Raw = verb == kRaw;
      req.Block = verb == kBlock || verb == kBlockPlus || verb == kTagFill;
      req.Plus = verb == kBlockPlus || verb == kTagPlus || verb == kTagHash;
      req.Minus = verb == kTagMinus || verb == kTagHash;
      // the reply's buffer lent to the server: no allocation per reply
      req.Reply.swap(reply);
      req.Reply.clear();
      const bool ok = server_->ReadRange(a, rest, req);
      // Taken before the swap back; it describes the layout the records in reply were read under.
      replyLayout_ = req.Layout;
      req.Reply.swap(reply);
      // A partial reply left by a failed read is replaced by the marker.
      if (!ok) reply.assign(NotAvailable);
      return ok;
    }
    case kSensor: {
      reply.clear();
      std::vector<std::string> names;
      if (!server_->ListSensors(a, names)) return false;
      reply = Joined(names);
      return true;
    }
    case kFormat: {
      std::vector<std::string> list;
      reply = server_->DescribeSensors(a, list);
      return true;
    }
    case kInfo:
    case kCInfo:
      reply.clear();
      return server_->DescribeFile(a, verb == kCInfo, reply);
    // AddFile's result is not checked, so reply keeps the not-available marker for CREATE and
    // ACTIVATE.
    case kCreate:
      server_->AddFile(a, rest, true);
      return true;
    case kActivate:
      server_->AddFile(a, "", false);
      return true;
    case kDelete:
      return outcome(server_->RemoveFile(a, true));
    case kDeactivate:
      return outcome(server_->RemoveFile(a, false));
    case kSplit:
      return outcome(server_->SplitFile(a, rest));
    case kAdjust:
      return outcome(server_->AdjustFile(a, rest));
    case kChange:
      return outcome(server_->ChangeFile(a, rest));
    case kDigits: {
      std::string station, sensor;
      ScanStr(a, "%s.%p", station, sensor);
      // The server's digit count formatted with %w is the whole reply.
      reply = FormatStr("%w", server_->SensorDigits(station, sensor));
      return true;
    }
    case kExist: {
      std::string station, sensor;
      ScanStr(a, "%s.%p", station, sensor);
      reply = server_->FileOfSensor(station, sensor);
      return true;
    }
    default:
      return false;
  }
}

TGenServer::TCopyResult TGenClient::CopyRaw(std::string_view command, const TGenServer::TRecordSink& write,
                                            std::int64_t& copied) {
  copied = 0;
  int pos = 1;
  // Anything but a RAW command, or no server, is refused before the server is asked.
  if (!server_ || NextFieldIndex(command, pos, kVerbs) != kRaw) return TGenServer::TCopyResult::kNotPossible;
  // the file as Dispatch reads it
  std::string a;
  ScanStrAt(command, pos, "%\",", a);
  const std::string_view rest = command.substr(std::min<std::size_t>(static_cast<std::size_t>(pos - 1), command.size()));
  return server_->CopyRawRange(a, rest, write, copied);
}

bool TGenClient::Store(std::string_view command, std::string_view value, int mode) {
  if (mode != 0 && mode != 1) return false;
  if (!server_) return false;
  int pos = 1;
  const int verb = NextFieldIndex(command, pos, "POINT,RAW,BLOCK,TAG");
  if (verb != 1) return false;  // only POINT stores; RAW, BLOCK and TAG store nothing
  std::string a, station, sensor, time;
  // Unlike Dispatch, the key is read with %P, then the time directly after it.
  ScanStrAt(command, pos, "%P%P", a, time);
  ScanStr(a, "%s.%p", station, sensor);
  double v = 0;
  // A value such as "abc" that does not parse as a real is passed on as empty text.
  const std::string_view text = TryParseReal(value, v) ? value : std::string_view();
  return server_->StoreValue(station, sensor, text, time, "");
}

}  // namespace kvq
