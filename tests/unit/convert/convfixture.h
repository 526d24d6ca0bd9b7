// A conversion context with a list of its own: conversion routines post
// their diagnostics on it and read the context's options, as they would a
// statement's on a connection that never signed on.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/convcontext.h"
#include "core/odbcerr.h"

class ConvFixture : public ::testing::Test {
 protected:
  ConvFixture() {
    context.diag = &diag;
    context.options = &optionBlock;
    context.collector = &collector;
    context.xmlDeclaration = 7;  // a new connection's XML declaration format
  }

  ERROR_LIST diag{DiagOwner::Invalid, nullptr};
  ConversionCollectorOwner collector;
  CONNECT_OPTION_BLOCK optionBlock;
  CONV_CONTEXT context;

  CONNECT_OPTION_BLOCK& options() { return optionBlock; }

  // The posted records in list order: the message number, with "w" after
  // it for a warning ("30016w").
  std::vector<std::string> posted() const {
    std::vector<std::string> out;
    for (const auto& r : diag.records) {
      std::string s = std::to_string(r->native);
      const ErrorMessageRow* row = findErrorMessageRow(static_cast<uint32_t>(r->native));
      if (row && row->rankWarning != row->rankError && r->rank == row->rankWarning) s += "w";
      out.push_back(s);
    }
    return out;
  }
  std::string states() const {
    std::string out;
    for (const auto& r : diag.records) out += std::string(r->sqlstate) + " ";
    return out;
  }
  void clearPosted() { clearErrors(&diag); }
};

using Posted = std::vector<std::string>;
