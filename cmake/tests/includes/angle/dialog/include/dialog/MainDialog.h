// A dialog header.
#pragma once
