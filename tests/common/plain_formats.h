// Sets the number and date formats to "." "/" ":" for as long as it lives, and puts back
// what was there before, so that a test's expected texts do not depend on the machine's
// locale and no test sees what an earlier one set.
#pragma once

#include "platform/FormatSettings.h"

class PlainFormats {
public:
    PlainFormats() : saved_(CurrentFormatSettings()) {
        CurrentFormatSettings() = TFormatSettings{u'.', u'/', u':'};
    }
    ~PlainFormats() { CurrentFormatSettings() = saved_; }
    PlainFormats(const PlainFormats&) = delete;
    PlainFormats& operator=(const PlainFormats&) = delete;

private:
    TFormatSettings saved_;
};
