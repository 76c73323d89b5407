---@meta

Engine = Engine or {}

---@class Engine.Application
---@field isHeadless boolean
---@field platform string
---@field dataPath string
---@field persistentDataPath string
---@field streamingAssetsPath string
Engine.Application = {}

---@overload fun(code: integer)
function Engine.Application.Quit() end

---@class Engine.Asset
---@field name string
Engine.Asset = {}

---@class Engine.AssetBundle : Engine.Asset
---@field name string
Engine.AssetBundle = {}

---@param name string
---@return Engine.Asset?
function Engine.AssetBundle:LoadAsset(name) end

---@class Engine.AudioClip : Engine.Asset
---@field name string
---@field length number
Engine.AudioClip = {}

---@class Engine.AudioSource
---@field clip Engine.AudioClip?
---@field loop boolean
---@field volume number
---@field isPlaying boolean
Engine.AudioSource = {}

---@class Engine.Color
---@field r number
---@field g number
---@field b number
---@field a number
---@overload fun(r: number, g: number, b: number, a: number): Engine.Color
Engine.Color = {}

---@class Engine.Encoding
---@field UTF8 Engine.Encoding?
---@field ASCII Engine.Encoding?
---@field Unicode Engine.Encoding?
---@field Latin1 Engine.Encoding?
---@field FormC integer
---@field FormD integer
---@field FormKC integer
---@field FormKD integer
---@field Decoder Engine.Encoding.Decoder
---@field Encoder Engine.Encoding.Encoder
Engine.Encoding = {}

---@param name string
---@return Engine.Encoding?
function Engine.Encoding.GetEncoding(name) end

---@class Engine.Encoding.Decoder
Engine.Encoding.Decoder = {}

---@param bytes string
---@return integer[]
---@overload fun(bytes: string, flush: boolean): integer[]
function Engine.Encoding.Decoder:GetChars(bytes) end

function Engine.Encoding.Decoder:Reset() end

---@class Engine.Encoding.Encoder
Engine.Encoding.Encoder = {}

---@param chars integer[]
---@param flush boolean
---@return string
function Engine.Encoding.Encoder:GetBytes(chars, flush) end

function Engine.Encoding.Encoder:Reset() end

---@class Engine.GameObject
---@field name string
---@field activeSelf boolean
Engine.GameObject = {}

---@param value boolean
function Engine.GameObject:SetActive(value) end

---@class Engine.TextAsset : Engine.Asset
---@field name string
---@field text string
Engine.TextAsset = {}

---@class Engine.Texture2D : Engine.Asset
---@field width integer
---@field height integer
---@field name string
Engine.Texture2D = {}

---@param x integer
---@param y integer
---@return Engine.Color
function Engine.Texture2D:GetPixel(x, y) end

---@class Engine.Time
---@field time number
---@field deltaTime number
---@field unscaledDeltaTime number
---@field fixedDeltaTime number
---@field realtimeSinceStartup number
---@field frameCount integer
Engine.Time = {}

Ferrox = Ferrox or {}

---@class Ferrox.Association
Ferrox.Association = {}

---@param content string
---@return string
---@overload fun(content: string, Key: string): string
function Ferrox.Association.Encrypt(content) end

---@param content string
---@return string
---@overload fun(content: string, Key: string): string
function Ferrox.Association.Decrypt(content) end

---@class Ferrox.Interpreter
---@field InterKey Ferrox.Interpreter.InterKey
Ferrox.Interpreter = {}

---@param sword string
---@return Ferrox.Interpreter.InterKey?
---@overload fun(sword: string, slock: string): Ferrox.Interpreter.InterKey?
---@overload fun(sword: string, slock: string, complex: boolean): Ferrox.Interpreter.InterKey?
function Ferrox.Interpreter.GenerateKey(sword) end

---@param inbytes string
---@param key Ferrox.Interpreter.InterKey?
---@return string
---@overload fun(inbytes: string, skey: string): string
---@overload fun(inbytes: string, skey: string, slock: string, complex: boolean): string
function Ferrox.Interpreter.Encrypt(inbytes, key) end

---@param inbytes string
---@param key Ferrox.Interpreter.InterKey?
---@return string
---@overload fun(inbytes: string, skey: string): string
---@overload fun(inbytes: string, skey: string, slock: string, complex: boolean): string
function Ferrox.Interpreter.Decrypt(inbytes, key) end

---@class Ferrox.Interpreter.InterKey
Ferrox.Interpreter.InterKey = {}

---@class Ferrox.Tools
Ferrox.Tools = {}

---@param encypStr string
---@return string
---@overload fun(encypStr: string, charset: string?): string
---@overload fun(encypStr: string, charset: string?, lowercase: boolean): string
---@overload fun(encypStr: string, charset: string?, lowercase: boolean, connector: boolean): string
function Ferrox.Tools.Md5(encypStr) end

---@class Ferrox.Vision
Ferrox.Vision = {}

---@param filePath string?
---@overload fun(filePath: string?, tempFilePath: string?): string
function Ferrox.Vision.Vrw7File(filePath) end

---@param vrs string
---@return string
---@overload fun(vrs: string, tempvrs: string): string
function Ferrox.Vision.Vrw7String(vrs) end

---@param times integer
---@return string
function Ferrox.Vision.Vrw7Times(times) end

UI = UI or {}

---@class UI.Container : UI.Node
---@field numChildren integer
---@overload fun(): UI.Container
UI.Container = {}

---@param child UI.Node?
function UI.Container:AddChild(child) end

---@param child UI.Node
---@overload fun(child: UI.Node, dispose: boolean)
function UI.Container:RemoveChild(child) end

---@overload fun(dispose: boolean)
function UI.Container:RemoveChildren() end

---@param index integer
---@return UI.Node?
function UI.Container:GetChildAt(index) end

---@param name string
---@return UI.Node?
function UI.Container:GetChild(name) end

---@param x number
---@param y number
---@return UI.Node?
function UI.Container:HitTest(x, y) end

---@class UI.DragGObjManager
---@field inst UI.DragGObjManager?
---@field dragAgent UI.Node?
---@field dragging boolean
---@overload fun(): UI.DragGObjManager
UI.DragGObjManager = {}

---@param source UI.Node?
---@param agent UI.Node
---@param sourceData any
---@param touchPointID integer
function UI.DragGObjManager:StartDrag(source, agent, sourceData, touchPointID) end

function UI.DragGObjManager:Cancel() end

---@class UI.EventContext
---@field type string
---@field sender UI.Node?
---@field initiator UI.Node?
---@field data any
---@field touchId integer
---@field x number
---@field y number
---@field isDefaultPrevented boolean
UI.EventContext = {}

function UI.EventContext:PreventDefault() end

function UI.EventContext:StopPropagation() end

---@class UI.Node
---@field name string
---@field x number
---@field y number
---@field width number
---@field height number
---@field scaleX number
---@field scaleY number
---@field pivotX number
---@field pivotY number
---@field pivotAsAnchor boolean
---@field visible boolean
---@field touchable boolean
---@field draggable boolean
---@field color Engine.Color
---@field texture Engine.Texture2D?
---@field sortingOrder integer
---@field parent UI.Container?
---@field home UI.Container?
---@field dragging boolean
---@field isDisposed boolean
---@overload fun(): UI.Node
UI.Node = {}

---@param x number
---@param y number
function UI.Node:SetXY(x, y) end

---@param width number
---@param height number
function UI.Node:SetSize(width, height) end

---@param scaleX number
---@param scaleY number
function UI.Node:SetScale(scaleX, scaleY) end

---@param pivotX number
---@param pivotY number
---@overload fun(pivotX: number, pivotY: number, asAnchor: boolean)
function UI.Node:SetPivot(pivotX, pivotY) end

---@param x number
---@param y number
---@return number
---@return number
function UI.Node:LocalToGlobal(x, y) end

---@param x number
---@param y number
---@return number
---@return number
function UI.Node:GlobalToLocal(x, y) end

function UI.Node:RemoveFromParent() end

---@overload fun(touchId: integer)
function UI.Node:StartDrag() end

function UI.Node:StopDrag() end

---@param type string
---@param handler function
function UI.Node:AddEventListener(type, handler) end

---@param type string
---@param handler function
function UI.Node:RemoveEventListener(type, handler) end

---@param type string
---@return boolean
function UI.Node:HasEventListeners(type) end

---@param type string
---@param data any
---@param initiator UI.Node?
---@return boolean
function UI.Node:DispatchEvent(type, data, initiator) end

---@param type string
---@param data any
---@return boolean
function UI.Node:BubbleEvent(type, data) end

function UI.Node:RequestFocus() end

function UI.Node:Dispose() end

---@class UI.Root : UI.Container
---@field inst UI.Root?
---@field touchTarget UI.Node?
---@field focus UI.Node?
UI.Root = {}

---@class UI.ScriptedInput
---@field pending integer
---@overload fun(): UI.ScriptedInput
UI.ScriptedInput = {}

---@param touchId integer
---@param x number
---@param y number
function UI.ScriptedInput:Begin(touchId, x, y) end

---@param touchId integer
---@param x number
---@param y number
function UI.ScriptedInput:Move(touchId, x, y) end

---@param touchId integer
---@param x number
---@param y number
function UI.ScriptedInput:End(touchId, x, y) end

---@param touchId integer
function UI.ScriptedInput:Cancel(touchId) end

---@class UI.Stage
---@field inst UI.Stage
---@field width number
---@field height number
---@field touchCount integer
UI.Stage = {}

---@param touchId integer
---@return number
---@return number
function UI.Stage:GetTouchPosition(touchId) end

---@param touchId integer
---@return boolean
function UI.Stage:IsTouchDown(touchId) end

---@param input UI.ScriptedInput?
function UI.Stage:AddInput(input) end

---@param input UI.ScriptedInput
function UI.Stage:RemoveInput(input) end

Vell = Vell or {}

---@class Vell.AppMgr
---@field Inst Vell.AppMgr?
---@field WorkingModel integer
---@field Platform string
---@field PluginUnit string
---@field StreamingAssetsPath string
---@field PersistentDataPath string
---@field MainAbName string
---@field ByteKey Ferrox.Interpreter.InterKey?
---@field AccountURL string
---@field HotURL string
---@field BundleCode integer
---@field PackName string
---@field SrcVersion string?
---@field ResVersion string?
---@field GameABEncryptKey string
---@field GameConfigWordHead string
---@field GameConfigWordKey string
---@field GameSimpleWordKey string
---@field GameByteKey string
---@field GameByteLockKey string
---@field Revision string
---@field SrcRevision string
---@field SrcVersionsStreaming string
---@field ResRevision string
---@field ResVersionsStreaming string
Vell.AppMgr = {}

function Vell.AppMgr:ReloadDefinition() end

---@param key string
---@return boolean
function Vell.AppMgr:ContainsDefinitionKey(key) end

---@param skey string
---@return boolean
function Vell.AppMgr:GetAppBoolDefinition(skey) end

---@param skey string
---@return integer
function Vell.AppMgr:GetAppIntDefinition(skey) end

---@param skey string
---@return number
function Vell.AppMgr:GetAppFloatDefinition(skey) end

---@param skey string
---@return string?
function Vell.AppMgr:GetAppStringDefinition(skey) end

---@param filePath string
---@return boolean
---@return string
function Vell.AppMgr:LuaPath(filePath) end

---@param filePath string
---@return boolean
---@return string
function Vell.AppMgr:ResPath(filePath) end

---@param filePath string
---@return boolean
---@return string
function Vell.AppMgr:ResAssetPath(filePath) end

---@class Vell.AudioManager
---@field Inst Vell.AudioManager?
---@field SoundVoice number
---@field MusicVoice number
---@field loadAuido function
---@field playAudioEnd function
---@field error function
---@field AudioUnit Vell.AudioManager.AudioUnit
---@overload fun(): Vell.AudioManager
Vell.AudioManager = {}

function Vell.AudioManager:OnInit() end

---@param url string
---@param call function
function Vell.AudioManager:LoadSound(url, call) end

---@param url string
---@param call function
function Vell.AudioManager:LoadMusic(url, call) end

function Vell.AudioManager:StopBGMMusic() end

function Vell.AudioManager:StopAllSound() end

---@param unit Vell.AudioManager.AudioUnit?
function Vell.AudioManager:StopSound(unit) end

function Vell.AudioManager:InitAudio() end

---@class Vell.AudioManager.AudioUnit
---@field isBgm boolean
---@field url string
---@field isLoop boolean
---@field loadedAutoPlay boolean
---@field loadDone boolean
---@field playEnd boolean
---@field playing boolean
---@field source Engine.AudioSource?
Vell.AudioManager.AudioUnit = {}

function Vell.AudioManager.AudioUnit:Play() end

function Vell.AudioManager.AudioUnit:Stop() end

function Vell.AudioManager.AudioUnit:SetPause() end

function Vell.AudioManager.AudioUnit:SetVolume() end

---@class Vell.Const
---@field AppPackageName string
---@field SDKMasterFileName string
Vell.Const = {}

---@class Vell.DownloadController
---@field DownNode Vell.DownloadController.DownNode
Vell.DownloadController = {}

---@param url string
---@param path string
---@param run boolean
---@return Vell.DownloadController.DownNode?
function Vell.DownloadController.Builder(url, path, run) end

---@param url string
---@return Vell.DownloadController.DownNode?
function Vell.DownloadController.GetDownNode(url) end

---@class Vell.DownloadController.DownNode
---@field Url string
---@field SavePath string
---@field IsPlaying boolean
---@field IsDone boolean
---@field Suc boolean
Vell.DownloadController.DownNode = {}

---@param call function
function Vell.DownloadController.DownNode:Download(call) end

---@return string
function Vell.DownloadController.DownNode:State() end

---@class Vell.GameHelper
---@field channel integer
---@field dicPayDetail table<string, string>
---@field payDetailCode integer
Vell.GameHelper = {}

---@param json string
function Vell.GameHelper:receiveSdkInitCall(json) end

---@param json string
function Vell.GameHelper:receiveSdkAnyMessageCall(json) end

---@param json string
function Vell.GameHelper:receiveSdkLoginCall(json) end

---@param json string
function Vell.GameHelper:receiveSdkSwitchAccountCall(json) end

---@param json string
function Vell.GameHelper:receiveSdkLogoutCall(json) end

---@param json string
function Vell.GameHelper:receiveSdkExitCall(json) end

---@param json string
function Vell.GameHelper:receiveSdkPayCall(json) end

---@param json string
function Vell.GameHelper:RecivePaySuccess(json) end

---@param token string
function Vell.GameHelper:RecivePayConsumeSuccess(token) end

---@param err string
function Vell.GameHelper:RecivePayError(err) end

---@param code integer
function Vell.GameHelper:ReciveAdCode(code) end

---@param json string
---@param orderId string
function Vell.GameHelper:kivPay(json, orderId) end

---@param json string
---@return string
function Vell.GameHelper:ExcFunction(json) end

---@param source string
---@return string
function Vell.GameHelper:Unicode2String(source) end

Vell.GameTools = Vell.GameTools or {}

---@class Vell.GameTools.Tools
Vell.GameTools.Tools = {}

---@param code string
---@return Engine.Color
function Vell.GameTools.Tools.GetColorByCode(code) end

---@param path string
---@return Engine.Texture2D?
function Vell.GameTools.Tools.ResourcesLoadTexture(path) end

---@class Vell.HotUpdateController
---@field checkCall function
---@field endCall function
---@overload fun(): Vell.HotUpdateController
Vell.HotUpdateController = {}

---@return Vell.HotUpdateController?
function Vell.HotUpdateController.Builder() end

function Vell.HotUpdateController:StartHotCheck() end

function Vell.HotUpdateController:Close() end

---@param finishCall function
function Vell.HotUpdateController:StartCheckForceUpdate(finishCall) end

---@param endCall function
function Vell.HotUpdateController:StartCheckInOut(endCall) end

---@class Vell.LanguageManager
---@field Inst Vell.LanguageManager?
---@overload fun(): Vell.LanguageManager
Vell.LanguageManager = {}

function Vell.LanguageManager:OnInit() end

---@param language string
function Vell.LanguageManager:SetLanguage(language) end

---@return string
function Vell.LanguageManager:GetLanguage() end

---@class Vell.LogTools
---@field LOG_DIR string
---@field IsEnableLog boolean
---@field LogFolderName string
---@field LogFileName string
---@field useError boolean
---@field useAssert boolean
---@field useWarning boolean
---@field useLog boolean
---@field useException boolean
---@field customMsgReceived function
---@overload fun(): Vell.LogTools
Vell.LogTools = {}

---@param init boolean
function Vell.LogTools.EnableLog(init) end

function Vell.LogTools.StartLog() end

function Vell.LogTools.StopLog() end

function Vell.LogTools.DestroyLog() end

function Vell.LogTools.Reset() end

---@param szLog string
function Vell.LogTools.Log(szLog) end

---@class Vell.LuaMgr
---@field Inst Vell.LuaMgr?
Vell.LuaMgr = {}

---@param filename string
---@return string?
function Vell.LuaMgr:ReadLuaFile(filename) end

---@param call function
function Vell.LuaMgr:SetPath(call) end

---@param call function
function Vell.LuaMgr:DelPath(call) end

---@param index integer
---@param call function
function Vell.LuaMgr:InsertPath(index, call) end

function Vell.LuaMgr:CleanWithPath() end

---@class Vell.LuaMono
---@field TheTableGlobalName string
---@field bUpdateState boolean
---@field bFixedUpdateState boolean
---@field bLatedUpdateState boolean
---@overload fun(): Vell.LuaMono
Vell.LuaMono = {}

function Vell.LuaMono:Delete() end

---@param filename string
---@param fileContent string
function Vell.LuaMono:LoadLua(filename, fileContent) end

---@class Vell.NetWork
Vell.NetWork = {}

---@param data string
---@param head integer
---@return string
function Vell.NetWork.PackHeadData(data, head) end

---@param data string
---@param head integer
---@return string
function Vell.NetWork.UnpackHeadData(data, head) end

---@class Vell.NetWorkClient
---@field receiveCall function
---@field eventCall function
Vell.NetWorkClient = {}

---@return Vell.NetWorkClient?
function Vell.NetWorkClient.Builder() end

---@param client Vell.NetWorkClient?
function Vell.NetWorkClient.Remove(client) end

---@param client Vell.NetWorkClient?
---@param address string
---@return Vell.NetWorkClient?
---@overload fun(client: Vell.NetWorkClient?, ip: string, port: integer): Vell.NetWorkClient?
function Vell.NetWorkClient.Connect(client, address) end

---@param client Vell.NetWorkClient?
---@param data string
function Vell.NetWorkClient.Send(client, data) end

---@param client Vell.NetWorkClient?
function Vell.NetWorkClient.Close(client) end

---@class Vell.ReferencePool
Vell.ReferencePool = {}

---@class Vell.ResourcesManager
---@field Inst Vell.ResourcesManager?
---@overload fun(): Vell.ResourcesManager
Vell.ResourcesManager = {}

function Vell.ResourcesManager:OnInit() end

function Vell.ResourcesManager:LoadMainfest() end

---@param abName string
---@return Engine.AssetBundle?
function Vell.ResourcesManager:LoadAB(abName) end

---@param abName string
---@param callback function
function Vell.ResourcesManager:LoadABAsync(abName, callback) end

---@param abName string
---@return boolean
function Vell.ResourcesManager:UnloadAsync(abName) end

---@class Vell.ToolBar
Vell.ToolBar = {}

function Vell.ToolBar.RunToolBar() end

---@class Vell.Tools
Vell.Tools = {}

---@param dt osdate
---@return integer
function Vell.Tools.GetUnixTime(dt) end

---@return integer
function Vell.Tools.GetNowTime() end

---@param hex string
---@return integer
function Vell.Tools.Hex2Ten(hex) end

---@param ten string
---@return string
function Vell.Tools.Ten2Hex(ten) end

---@param content string
---@return string
function Vell.Tools.UTF8GetBytes(content) end

---@param bytes string
---@return string
function Vell.Tools.UTF8GetString(bytes) end

---@param str string
---@return string
function Vell.Tools.GetMD5HashFromString(str) end

---@param bytes string
---@return string
function Vell.Tools.GetMd5ByBytes(bytes) end

---@param contents string?
---@param offset integer
---@return string?
function Vell.Tools.TranChatStringA1(contents, offset) end

---@param enc Engine.Encoding
---@return string
function Vell.Tools.EncodingBodyName(enc) end

---@param enc Engine.Encoding
---@return integer
function Vell.Tools.EncodingCodePage(enc) end

---@param enc Engine.Encoding
---@return string
function Vell.Tools.EncodingEncodingName(enc) end

---@param enc Engine.Encoding
---@return string
function Vell.Tools.EncodingHeaderName(enc) end

---@param enc Engine.Encoding
---@return string
function Vell.Tools.EncodingWebName(enc) end

---@param enc Engine.Encoding
---@return integer
function Vell.Tools.EncodingWindowsCodePage(enc) end

---@param enc Engine.Encoding
---@return boolean
function Vell.Tools.EncodingIsMailNewsDisplay(enc) end

---@param enc Engine.Encoding
---@return boolean
function Vell.Tools.EncodingIsBrowserDisplay(enc) end

---@param enc Engine.Encoding
---@return boolean
function Vell.Tools.EncodingIsBrowserSave(enc) end

---@param enc Engine.Encoding
---@return boolean
function Vell.Tools.EncodingIsMailNewsSave(enc) end

---@param enc Engine.Encoding
---@return boolean
function Vell.Tools.EncodingIsReadOnly(enc) end

---@param enc Engine.Encoding
---@return boolean
function Vell.Tools.EncodingIsSingleByte(enc) end

---@param enc Engine.Encoding
---@return Engine.Encoding?
function Vell.Tools.EncodingClone(enc) end

---@param enc Engine.Encoding
---@param value any
---@return boolean
function Vell.Tools.EncodingEquals(enc, value) end

---@param enc Engine.Encoding
---@return integer
function Vell.Tools.EncodingGetHashCode(enc) end

---@param enc Engine.Encoding
---@param s string
---@return integer
---@overload fun(enc: Engine.Encoding, chars: integer[]): integer
---@overload fun(enc: Engine.Encoding, chars: integer[], index: integer, count: integer): integer
---@overload fun(enc: Engine.Encoding, s: string, index: integer, count: integer): integer
function Vell.Tools.EncodingGetByteCount(enc, s) end

---@param enc Engine.Encoding
---@param s string
---@return string
---@overload fun(enc: Engine.Encoding, chars: integer[]): string
---@overload fun(enc: Engine.Encoding, chars: integer[], index: integer, count: integer): string
---@overload fun(enc: Engine.Encoding, s: string, index: integer, count: integer): string
---@overload fun(enc: Engine.Encoding, s: string, charIndex: integer, charCount: integer, bytes: string, byteIndex: integer): integer, string
---@overload fun(enc: Engine.Encoding, chars: integer[], charIndex: integer, charCount: integer, bytes: string, byteIndex: integer): integer, string
function Vell.Tools.EncodingGetBytes(enc, s) end

---@param enc Engine.Encoding
---@param bytes string
---@return integer
---@overload fun(enc: Engine.Encoding, bytes: string, index: integer, count: integer): integer
function Vell.Tools.EncodingGetCharCount(enc, bytes) end

---@param enc Engine.Encoding
---@param bytes string
---@return integer[]
---@overload fun(enc: Engine.Encoding, bytes: string, index: integer, count: integer): integer[]
---@overload fun(enc: Engine.Encoding, bytes: string, byteIndex: integer, byteCount: integer, chars: integer[], charIndex: integer): integer, integer[]
function Vell.Tools.EncodingGetChars(enc, bytes) end

---@param enc Engine.Encoding
---@return Engine.Encoding.Decoder?
function Vell.Tools.EncodingGetDecoder(enc) end

---@param enc Engine.Encoding
---@return Engine.Encoding.Encoder?
function Vell.Tools.EncodingGetEncoder(enc) end

---@param enc Engine.Encoding
---@param charCount integer
---@return integer
function Vell.Tools.EncodingGetMaxByteCount(enc, charCount) end

---@param enc Engine.Encoding
---@param byteCount integer
---@return integer
function Vell.Tools.EncodingGetMaxCharCount(enc, byteCount) end

---@param enc Engine.Encoding
---@return string
function Vell.Tools.EncodingGetPreamble(enc) end

---@param enc Engine.Encoding
---@param bytes string
---@return string
---@overload fun(enc: Engine.Encoding, bytes: string, index: integer, count: integer): string
---@overload fun(enc: Engine.Encoding, form: integer): boolean
function Vell.Tools.EncodingGetString(enc, bytes) end

---@param enc Engine.Encoding
---@return boolean
function Vell.Tools.IsAlwaysNormalized(enc) end

---@class Vell.UserStatisticMgr
---@field Inst Vell.UserStatisticMgr?
---@field EventUrl string
---@field AppForceUrl string
---@field ErrUrl string
---@field OnlyGame string?
---@field AppForceTiming integer
---@field SkipErrEvent boolean
---@field SkipEvent boolean
---@field SkipAppForce boolean
---@field SkipLoading boolean
---@field AppForceParam Vell.UserStatisticMgr.AppForceParam
---@field AppStartParam Vell.UserStatisticMgr.AppStartParam
---@field ErrEvent Vell.UserStatisticMgr.ErrEvent
---@field EventParam Vell.UserStatisticMgr.EventParam
---@field LoadingParam Vell.UserStatisticMgr.LoadingParam
---@overload fun(): Vell.UserStatisticMgr
Vell.UserStatisticMgr = {}

function Vell.UserStatisticMgr:OnInit() end

function Vell.UserStatisticMgr:AppStartBegin() end

---@param type integer
function Vell.UserStatisticMgr:LoadingBegin(type) end

---@param type integer
function Vell.UserStatisticMgr:LoadingEnd(type) end

---@param itype integer
function Vell.UserStatisticMgr:EventNotify(itype) end

---@param itype integer
---@param _content string
function Vell.UserStatisticMgr:ErrorNotify(itype, _content) end

---@param bg boolean
function Vell.UserStatisticMgr:AppForce(bg) end

---@param dt osdate
---@return integer
function Vell.UserStatisticMgr.GetUnixTime(dt) end

---@class Vell.UserStatisticMgr.AppForceParam
---@field devId string
---@field only string
---@field timing integer
---@field back boolean
---@overload fun(): Vell.UserStatisticMgr.AppForceParam
Vell.UserStatisticMgr.AppForceParam = {}

---@class Vell.UserStatisticMgr.AppStartParam
---@field devId string
---@field devModel string
---@field devName string
---@field devType integer
---@field cv string
---@field sys string
---@field sysSize integer
---@field proType string
---@field proCount integer
---@field graphicsName string
---@field graphicsTypeint integer
---@field graphicsSize integer
---@field only string
---@overload fun(): Vell.UserStatisticMgr.AppStartParam
Vell.UserStatisticMgr.AppStartParam = {}

---@class Vell.UserStatisticMgr.ErrEvent
---@field devId string
---@field only string
---@field errId integer
---@field content string
---@overload fun(): Vell.UserStatisticMgr.ErrEvent
Vell.UserStatisticMgr.ErrEvent = {}

---@class Vell.UserStatisticMgr.EventParam
---@field devId string
---@field only string
---@field eventId integer
---@overload fun(): Vell.UserStatisticMgr.EventParam
Vell.UserStatisticMgr.EventParam = {}

---@class Vell.UserStatisticMgr.LoadingParam
---@field devId string
---@field salt string
---@field loadType integer
---@field loadTime integer
---@field only string
---@overload fun(): Vell.UserStatisticMgr.LoadingParam
Vell.UserStatisticMgr.LoadingParam = {}
