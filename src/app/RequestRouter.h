// The road of one retrieval, apart from the window: the requests built from
// the retrieval list, the view data cache cleared and loaded for a database
// source, and the requests handed to the views that serve the source. The
// main window's RetrieveData and RefreshViews run through it.
#pragma once

#include <memory>

#include "app/RequestBuilder.h"
#include "foundation/TimeBase.h"

namespace kvq {

class TDBViewDataCache;
class TDataFileStationSensor;
class TDataSourceInfo;
class TRetrievalList;
class TViewRegistry;

// What a retrieval takes from the window's state besides list and source.
struct TRoutingState {
  TRequestOptions Options;  // UseGMTData, TimeBoundary, UseDefaultTimeFormat
  bool SyncTabs = true;     // hand a database request to graph and list alike
  int ActivePage = 1;       // the page kind shown (TPageKind)
};

class TRequestRouter {
 public:
  // Works on the window's views and the program's view data cache (neither
  // owned; both outlive the router).
  TRequestRouter(TViewRegistry& views, TDBViewDataCache& cache);
  ~TRequestRouter();
  TRequestRouter(const TRequestRouter&) = delete;
  TRequestRouter& operator=(const TRequestRouter&) = delete;

  // Clears the views (and the cache), then, when the list has rows, builds
  // the requests for [from, to] and hands them out:
  // - data files: a counting request to the graph, one with entry copies to
  //   the list; the latter stays current;
  // - databases: the cache loaded for the request (sensor or post-processed
  //   data), then the request to the graph and the list as SyncTabs and the
  //   active page decide.
  // An empty list builds nothing and the previous request stays current. A
  // cache that cannot be loaded raises EDatabaseError before any view gets
  // the request; the current request then stays what it was.
  void Retrieve(const TRetrievalList& list, const TDataSourceInfo& source, const TRoutingState& state, TimeTag from,
                TimeTag to);

  // Database sources: the current request to the graph and the list views
  // again, after a change of values; a view that fails keeps what it shows.
  void Refresh(int sourceType);
  // The same after reading the current request's values into the cache
  // again. Raises EDatabaseError when that fails.
  void Reload(int sourceType, bool postProcessed);

  // The request handed out last (null before the first), alive until the
  // next retrieval.
  const TDataFileStationSensor* Current() const { return request_.get(); }
  // Drops the current request (the window is closing).
  void Reset();

 private:
  TViewRegistry& views_;
  TDBViewDataCache& cache_;
  std::unique_ptr<TDataFileStationSensor> request_;
};

}  // namespace kvq
