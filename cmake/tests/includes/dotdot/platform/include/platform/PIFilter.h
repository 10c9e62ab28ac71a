// The host interface.
#pragma once
