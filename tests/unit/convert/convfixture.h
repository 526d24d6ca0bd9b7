// A statement on a connection that never signs on: conversion routines post
// their diagnostics on its list and read the connection's options.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objects.h"
#include "core/odbcerr.h"

class ConvFixture : public ::testing::Test {
 protected:
  ENVIRONMENT_INFO env;
  CONNECT_INFO conn{&env};
  uint32_t allocResult = 0;
  STATEMENT_INFO stmt{&conn, &allocResult};

  CONNECT_OPTION_BLOCK& options() { return conn.options; }

  // The posted records in list order: the message number, with "w" after
  // it for a warning ("30016w").
  std::vector<std::string> posted() const {
    std::vector<std::string> out;
    for (const ERROR_INFO* r : stmt.diag.records) {
      std::string s = std::to_string(r->native);
      const ErrorMessageRow* row = findErrorMessageRow(static_cast<uint32_t>(r->native));
      if (row && row->rankWarning != row->rankError && r->rank == row->rankWarning) s += "w";
      out.push_back(s);
    }
    return out;
  }
  std::string states() const {
    std::string out;
    for (const ERROR_INFO* r : stmt.diag.records) out += std::string(r->sqlstate) + " ";
    return out;
  }
  void clearPosted() { clearErrors(&stmt.diag); }
};

using Posted = std::vector<std::string>;
