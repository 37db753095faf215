.onLoad <- function(libname, pkgname) {
  register_s3_method("waldo", "compare_proxy", "corvelle_hashmap", compare_proxy_corvelle_hashmap)
  register_s3_method("waldo", "compare_proxy", "corvelle_hashset", compare_proxy_corvelle_hashset)
}
