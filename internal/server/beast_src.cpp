// The compiled parts of Beast and Asio, built once for the whole server folder instead of in
// every file that uses them.

// g++ 12 wrongly reports an empty boost::optional returned by Beast's parser as maybe used
// uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
